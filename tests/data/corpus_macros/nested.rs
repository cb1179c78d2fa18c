// Fragments forwarded through further macros (as the same kind or as `tt`, they stay one
// group), `$crate` paths, paths in `pub(in …)` and in expressions, and whole items.
pub trait Tr {
    type X;
    const C: isize;
}
impl Tr for u8 {
    type X = u16;
    const C: isize = 7;
}
pub struct Wrapper<T>(pub T);

pub mod inner {
    macro_rules! crate_paths {
        () => {
            /// Crate paths {0}
            #[derive(quillmark::Display)]
            pub struct CratePaths<T: $crate::Tr = u8>(
                T::X,
                $crate::Wrapper<T>,
                <T as $crate::Tr>::X,
            )
            where
                T::X: ::core::fmt::Display,
                $crate::Wrapper<T>: Sized;

            #[derive(quillmark::Display)]
            #[repr(isize)]
            pub enum CrateConsts {
                /// Seven
                Seven = <u8 as $crate::Tr>::C,
                /// Eight
                Eight = $crate::inner::EIGHT,
            }
        };
    }

    macro_rules! forward_as_ty {
        ($t:ty, $e:expr, $p:path) => {
            forward_as_tt!($t, $e, $p);
        };
    }

    macro_rules! forward_as_tt {
        ($t:tt, $e:tt, $p:tt) => {
            /// Forwarded {0}
            #[derive(quillmark::Display)]
            pub struct Forwarded<T = $t>($t, [u8; $e], $p, core::marker::PhantomData<T>)
            where
                $t: Copy,
                T: $crate::Tr;

            #[derive(quillmark::Display)]
            #[repr(u8)]
            pub enum ForwardedEnum {
                /// First {0}
                First($t) = $e,
            }
        };
    }

    macro_rules! restricted {
        ($p:path, $t:ty) => {
            /// Restricted {a:?}
            #[derive(quillmark::Display)]
            pub(in $p) struct Restricted {
                pub(in $p) a: $t,
            }
        };
    }

    macro_rules! whole_item {
        ($i:item) => {
            $i
        };
    }

    pub const EIGHT: isize = 8;

    crate_paths!();
    forward_as_ty!(u8, 1 + 1, crate::Wrapper<i8>);
    restricted!(crate::inner, Vec<u8>);
    whole_item! {
        /// Whole item {0}
        #[derive(quillmark::Display)]
        pub struct WholeItem<T>(T);
    }
}
