// errors: expected
// Fragments in positions that rustc parses and rejects only after the derive ran: bare trait
// objects, `impl` in a field, unknown and unsafe attributes on a struct, patterns in
// discriminants, visibility on variants, equality predicates and tuple field defaults. The
// derive must still parse them.
pub trait Tr {}

macro_rules! rejected {
    ($p:path, $lt:lifetime, $m:meta, $unsafe_path:path, $pat:pat, $v:vis, $t:ty, $e:expr) => {
        #[$m]
        #[unsafe($unsafe_path = "x")]
        #[derive(quillmark::Display)]
        #[$p]
        #[$p(x)]
        #[$crate::attribute]
        pub struct Bare<$lt>(impl $p, for<'a> $p, &$lt ($lt + $p), Box<$lt + $p>, $t = $e)
        where
            $t = u8,
            $t == u8;

        #[derive(quillmark::Display)]
        pub enum Patterns {
            /// Closure
            Closure = |$pat: u8| 0,
            /// Visible
            $v Visible($v u8) = $e,
        }
    };
}

rejected!(Tr, 'l, unsafe(no_mangle), export_name, (x, _), pub, u8, 1 + 2);
