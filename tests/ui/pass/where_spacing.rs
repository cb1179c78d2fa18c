// Punctuation copied from the definition keeps its spacing only where its neighbour is copied
// too: the `:` of `T:` is joint before `;` or `,` in the source, and would otherwise glue onto
// the generated `::core` (`:::`).
use quillmark::Display;

/// empty bound {0}
#[derive(Display)]
pub struct R<T>(T)
where
    T:;

/// two {0}
#[derive(Display)]
pub struct Two<T, U>(T, U)
where
    T:,
    U: Clone;

/// lifetime {0}
#[derive(Display)]
pub struct Plus<'a, T: 'a+>(&'a T)
where
    T: 'static+;

fn main() {
    println!("{}", R(1));
    println!("{}", Two(2, "u"));
    println!("{}", Plus(&3));
}
