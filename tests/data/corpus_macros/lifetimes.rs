// `$lt:lifetime` fragments arrive as an invisible group holding `'` and the name: here in every
// position a lifetime takes in a derived definition.
use std::borrow::Cow;
use std::marker::PhantomData;

pub trait Tr<'a> {}
impl<'a> Tr<'a> for u8 {}

macro_rules! lifetimes {
    ($a:lifetime, $b:lifetime, $s:lifetime, $h:lifetime) => {
        /// Named {u}
        #[derive(quillmark::Display)]
        pub struct Named<$a, $b: $a, 'c: $a + $b, T: $a + Tr<$b> + Copy = u8>
        where
            $a: $b,
            $b: $a + 'c,
            T: $s,
            &$a T: Copy,
            for<$h> fn(&$h u8): Copy,
            for<'x> &'x T: Tr<$a>,
        {
            x: &$a T,
            y: &$b mut [u8],
            z: Cow<$a, str>,
            w: Box<dyn Fn(&$a u8) -> &$b u8 + $b>,
            v: Box<dyn for<$h> Tr<$h> + 'c>,
            u: &$s str,
            t: PhantomData<&'c ()>,
        }

        /// Tuple {0}
        #[derive(quillmark::Display)]
        pub struct Tuple<$a, T>(&$a T, Box<dyn Tr<$a> + $a>)
        where
            T: ?Sized + $a + std::fmt::Display;

        #[derive(quillmark::Display)]
        pub enum Variants<$a, $b: $a> {
            /// Borrowed {0}
            Borrowed(&$a str),
            /// Struct {s}
            Struct { s: Cow<$b, str>, r: &$a &$b u8 },
        }
    };
}

lifetimes!('a, 'b, 'static, 'h);
