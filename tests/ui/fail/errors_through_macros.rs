// editions: 2015 2018 2021 2024
// A definition written by a `macro_rules!` macro: each error of the derive points at the
// tokens the definition is made of, where the macro writes them (with fragments, the macro's
// text around the caller's) or where its caller does (a whole item passed through), and the
// derive attribute shows where the derive ran. A derive panic points at the derive.
#[macro_use]
extern crate quillmark;

// Fragments: the frame of the definition is the macro's, in invisible groups the caller's.
macro_rules! union_of {
    ($(#[$m:meta])* $v:vis union $n:ident { $($f:ident: $t:ty),* }) => {
        $(#[$m])* $v union $n { $($f: $t),* }
    };
}
union_of! {
    /// doc
    #[derive(Display)]
    union Fragments { a: u8 }
}
union_of! {
    #[derive(Display)]
    pub union FragmentsPub { a: u8 }
}

// A whole item: every token is the caller's.
macro_rules! item {
    ($i:item) => {
        $i
    };
}
item! {
    #[derive(Display)]
    union WholeItem { a: u8 }
}

macro_rules! enum_of {
    ($(#[$m:meta])* enum $n:ident { $($(#[$vm:meta])* $var:ident),* $(,)? }) => {
        $(#[$m])* enum $n { $($(#[$vm])* $var),* }
    };
}
enum_of! {
    #[derive(Display)]
    enum NoneDocumented { A, B }
}
enum_of! {
    #[derive(Display)]
    enum SecondUndocumented {
        /// a
        A,
        B,
    }
}

// The definition is the macro's own.
macro_rules! own {
    ($n:ident) => {
        #[derive(Display)]
        enum $n {
            /// a
            A,
            B,
        }
    };
}
own!(Own);

item! {
    /// one
    /// two
    #[derive(Display)]
    struct Panics;
}

fn main() {}
