// The generated code calls `::core::write!` and `::core::unreachable!` by absolute path: a
// module without the implicit prelude, and local macros named `write` and `unreachable`, leave
// it unchanged.
#![deny(warnings)]

#[allow(unused_macros)]
macro_rules! write {
    ($($tokens:tt)*) => {
        compile_error!("the local `write!` was called")
    };
}
#[allow(unused_macros)]
macro_rules! unreachable {
    ($($tokens:tt)*) => {
        compile_error!("the local `unreachable!` was called")
    };
}

#[no_implicit_prelude]
mod bare {
    /// bare {0}
    #[derive(::quillmark::Display)]
    pub struct Bare(pub u8, #[allow(dead_code)] pub ());

    /// Bare enum
    #[derive(::quillmark::Display)]
    #[prefix_enum_doc_attributes]
    pub enum Choice {
        /// first {0}
        First(u8),
        /// second
        Second,
    }

    #[derive(::quillmark::Display)]
    pub enum Never {}
}

/// shadowed {0}
#[derive(quillmark::Display)]
struct Shadowed(&'static str);

#[derive(quillmark::Display)]
enum Empty {}

fn main() {
    let _ = std::option::Option::<Empty>::None;
    let _ = std::option::Option::<bare::Never>::None;
    println!("{}", bare::Bare(1, ()));
    println!("{}", bare::Choice::First(2));
    println!("{}", bare::Choice::Second);
    println!("{}", Shadowed("write"));
}
