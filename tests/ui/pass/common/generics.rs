// Generic structs and enums: unconstrained type parameters are bounded by Display.
use quillmark::Display;
use std::fmt::Debug;

/// one {0}
#[derive(Display)]
struct One<T>(T);

/// borrowed {0}
#[derive(Display)]
struct Borrowed<'a, T: 'a>(&'a T);

/// array {0:?} of {1}
#[derive(Display)]
struct Array<T, const N: usize>([u8; N], T);

/// unsized {0:?}
#[derive(Display)]
struct Unsized<T: ?Sized + Debug>(Box<T>);

/// pair {a} {b:?}
#[derive(Display)]
struct Pair<T, U: Clone + Debug>
where
    T: Clone + std::fmt::Display,
{
    a: T,
    b: U,
}

/// trailing {0} {1}
#[derive(Display)]
struct Trailing<T, U>(T, U)
where
    T: Clone + std::fmt::Display,;

/// static {0}
#[derive(Display)]
struct Static<T>(T)
where
    T: 'static;

/// default {0} {1:?}
#[derive(Display)]
struct Defaults<T = u8, const N: usize = 3>(T, [u8; N]);

/// iter {0:?}
#[derive(Display)]
struct Iter<T>(Vec<T::Item>)
where
    T: Iterator,
    T::Item: Debug;

/// vec {0:?} {1}
#[derive(Display)]
struct VecBound<T>(Vec<T>, T)
where
    Vec<T>: Debug;

/// three {0}{1}{2}
#[derive(Display)]
struct Three<T, U, V>(T, U, V);

#[derive(Display)]
enum Either<L, R> {
    /// left {0}
    Left(L),
    /// right {value}
    Right { value: R },
}

fn main() {
    println!("{}", One(1u8));
    println!("{}", Borrowed(&"x"));
    println!("{}", Array([1u8, 2], 'c'));
    println!("{}", Unsized(Box::new(5u8)));
    println!("{}", Pair { a: 1, b: vec![2] });
    println!("{}", Trailing(1, "u"));
    println!("{}", Static("s"));
    println!("{}", Defaults::<u8, 3>(1, [0; 3]));
    println!("{}", Iter::<std::vec::IntoIter<u8>>(vec![1, 2]));
    println!("{}", VecBound(vec![1], 2));
    println!("{}", Three(1, 'b', "c"));
    println!("{}", Either::<u8, &str>::Left(1));
    println!("{}", Either::<u8, &str>::Right { value: "r" });
}
