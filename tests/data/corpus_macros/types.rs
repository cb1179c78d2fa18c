// `$t:ty` and `$p:path` fragments reach the derive as invisible groups: here in every position
// a type or a path takes in a derived definition.
use std::marker::PhantomData;

pub trait Tr {
    type X;
    const C: isize;
}
impl Tr for u8 {
    type X = u16;
    const C: isize = 5;
}
pub trait Gen<T> {}
impl<T> Gen<T> for u8 {}
pub mod m {
    pub struct P;
    pub const ONE: isize = 1;
}

macro_rules! types {
    ($t:ty, $p:path, $trait_path:path, $object_path:path, $const_path:path) => {
        /// Named {a} {b:?}
        #[derive(quillmark::Display)]
        pub struct Named<B: Gen<$t>, A: $trait_path = $t, const N: $t = 3>
        where
            $t: Copy,
            $p: Sized,
            Vec<$t>: Clone,
            A: $trait_path + Copy,
            B: Iterator<Item = $t>,
            for<'a> &'a A: Sized,
        {
            a: $t,
            b: Vec<$t>,
            c: ($t, $t),
            d: [$t; 2],
            e: &'static [$t],
            f: *const $t,
            g: fn($t) -> $t,
            h: <$t as $trait_path>::X,
            i: <A as Tr>::X,
            j: $p,
            k: Vec<$p>,
            l: Box<dyn Fn($t) -> $t + Send>,
            m: Box<dyn $object_path + Send>,
            o: &'static (dyn $object_path + Sync),
            n: PhantomData<(A, B)>,
        }

        /// Tuple {0}
        #[derive(quillmark::Display)]
        pub struct Tuple<T: $trait_path>($t, T, $p, <T as $trait_path>::X)
        where
            T: for<'a> Gen<&'a $t>,
            $p: Sized;

        #[derive(quillmark::Display)]
        #[repr(isize)]
        pub enum Variants<T = $t>
        where
            T: Into<$t>,
        {
            /// Unit
            Unit = $const_path,
            /// Tuple {0}
            Tuple($t, Vec<$p>) = 2,
            /// Struct {a}
            Struct { a: $t, b: PhantomData<T> } = 3 as $t as isize + 1,
            /// Cast
            Cast = <$t as $trait_path>::C + 10,
        }
    };
}

types!(u8, m::P, Tr, std::fmt::Debug, m::ONE);

// A type parameter passed back as a type: the bounded type is a group holding `T`, and a path
// fragment with `Fn` sugar is a whole bound.
macro_rules! param_as_type {
    ($t:ty, $fn_path:path) => {
        /// Param
        #[derive(quillmark::Display)]
        pub struct Param<T, F: $fn_path>(T, F)
        where
            $t: Clone + ::core::fmt::Debug;
    };
}

param_as_type!(T, Fn() -> u8);

// A fragment whose own tokens hold a fragment: `Vec<$u>` arrives as one group holding `Vec <`,
// another group and `>`.
macro_rules! types_nested {
    () => {
        nested_inner!(Vec<u8>, u8);
    };
}
macro_rules! nested_inner {
    ($t:ty, $u:ty) => {
        nested_outer!(Vec<$u>, Option<$t>);
    };
}
macro_rules! nested_outer {
    ($a:ty, $b:ty) => {
        /// Nested {0:?}
        #[derive(quillmark::Display)]
        pub struct Nested<T = $a>($a, $b, PhantomData<T>)
        where
            $a: Clone,
            Vec<$b>: Clone;
    };
}
types_nested!();
