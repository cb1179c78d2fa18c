// `$m:meta` fragments arrive as `#[⟦…⟧]`, `$v:vis` as an invisible group that is empty for no
// visibility; doc comments passed through a macro become raw-string `doc` attributes.
#![feature(where_clause_attrs)]

pub mod m {
    macro_rules! attrs {
        ($doc:meta, $variant_doc:meta, $lint:meta, $cfg:meta) => {
            #[$doc]
            #[$lint]
            #[derive(quillmark::Display)]
            #[$lint]
            pub struct Item<#[$lint] 'a, #[$cfg] T: Copy, #[$lint] const N: usize>(
                #[$lint] &'a T,
                #[$cfg] fn(#[$cfg] u8, #[$lint] u16),
            )
            where
                #[$cfg]
                T: Clone;

            #[derive(quillmark::Display)]
            #[$lint]
            pub enum Variants {
                #[$variant_doc]
                A,
                #[$lint]
                #[$variant_doc]
                B {
                    #[$lint]
                    b: u8,
                },
            }
        };
    }

    // Paths as attribute paths: `#[⟦doc⟧ = "…"]` is still a doc attribute.
    macro_rules! attr_paths {
        ($doc:path, $lint:path, $marker:path) => {
            #[$doc = "Paths"]
            #[derive(quillmark::Display)]
            #[$lint(dead_code)]
            #[$marker]
            pub struct AttrPaths;
        };
    }

    macro_rules! visibility {
        ($empty:vis, $public:vis, $crate_vis:vis, $in_path:vis) => {
            /// Named
            #[derive(quillmark::Display)]
            $public struct Named {
                $empty a: u8,
                $public b: u8,
                $crate_vis c: u8,
                $in_path d: u8,
            }

            /// Tuple {0}
            #[derive(quillmark::Display)]
            $crate_vis struct Tuple(
                $empty u8,
                $public (u8, u16),
                $crate_vis (crate::m::Unit),
                $in_path u8,
            );

            /// Private
            #[derive(quillmark::Display)]
            $empty struct Private($empty (u8));

            forward_vis!($crate_vis);
        };
    }

    // A visibility forwarded as `vis` again stays one group.
    macro_rules! forward_vis {
        ($v:vis) => {
            /// Forwarded
            #[derive(quillmark::Display)]
            $v struct Forwarded($v u8);
        };
    }

    macro_rules! docs_as_meta {
        ($(#[$m:meta])* $name:ident) => {
            $(#[$m])*
            #[derive(quillmark::Display)]
            pub struct $name;
        };
    }

    macro_rules! docs_as_tt {
        ($($t:tt)*) => {
            $($t)*
        };
    }

    pub struct Unit;

    attrs!(doc = "Item", doc = "Variant", allow(unused), cfg(all()));
    attr_paths!(doc, allow, non_exhaustive);
    visibility!(, pub, pub(crate), pub(in crate::m));
    docs_as_meta! {
        /// Through `meta`, with "quotes" and a tab:	done
        ViaMeta
    }
    docs_as_tt! {
        /// Through `tt`, with "# inside
        #[derive(quillmark::Display)]
        pub struct ViaTt;
    }
}
