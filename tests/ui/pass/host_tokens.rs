// Tokens that only survive the bridge as the host's own: `$crate` in a bound written by a
// macro_rules! macro, the invisible groups around its fragments, and raw identifiers.
#![allow(non_camel_case_types, dead_code)]

pub mod shown {
    pub trait Shown: core::fmt::Display {}
    impl Shown for u8 {}
}

macro_rules! wrapper {
    ($vis:vis $name:ident, $field:ty, $extra:path) => {
        /// wrapped {0} and {1}
        #[derive(quillmark::Display)]
        $vis struct $name<T: $crate::shown::Shown>(pub $field, pub T)
        where
            T: $extra;
    };
}

wrapper!(pub(crate) Wrapped, &'static str, Copy);

/// match of {kind}
#[derive(quillmark::Display)]
struct r#Match {
    kind: u8,
    r#type: &'static str,
}

#[derive(quillmark::Display)]
enum r#enum {
    /// the keyword
    r#fn,
    /// value {0}
    r#struct(u8),
}

fn main() {
    println!("{}", Wrapped("text", 7u8));
    println!("{}", r#Match { kind: 3, r#type: "t" });
    println!("{}", r#enum::r#fn);
    println!("{}", r#enum::r#struct(9));
}
