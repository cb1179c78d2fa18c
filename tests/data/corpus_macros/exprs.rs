// `$e:expr`, `$l:literal` and `$b:block` fragments arrive as invisible groups (a negative
// literal as one group holding `-` and the number): here in discriminants, array lengths,
// const arguments, const defaults, field defaults and attribute values.
#![feature(default_field_values)]

pub struct Arr<const N: usize>;
pub struct Signed<const N: i32>;
pub const N: usize = 2;

macro_rules! exprs {
    ($e:expr, $simple:expr, $l:literal, $neg:literal, $b:block, $msg:literal, $msg_expr:expr) => {
        #[derive(quillmark::Display)]
        #[repr(i32)]
        pub enum Discriminants {
            /// Expr
            Expr = $e,
            /// Literal
            Literal = $l,
            /// Negative
            Negative = $neg,
            /// Block
            Block = $b,
            /// Sum
            Sum = $e + $l * 10 + $b,
            /// Tuple {0}
            Tuple(u8) = $l + 100,
            /// Struct {a}
            Struct { a: u8 } = -$e - 100,
        }

        /// Lengths {0:?}
        #[derive(quillmark::Display)]
        pub struct Lengths([u8; $e], [u8; $l], [u8; $b], [[u8; $simple]; $e + 1]);

        /// Args
        #[derive(quillmark::Display)]
        pub struct ConstArgs(Arr<$simple>, Arr<$l>, Arr<$b>, Arr<{ $e + 1 }>, Signed<$neg>);

        /// Defaults
        #[derive(quillmark::Display)]
        pub struct ConstDefaults<
            const A: usize = $l,
            const B: usize = $b,
            const C: usize = $simple,
            const D: i32 = $neg,
        >;

        #[doc = $msg]
        #[derive(quillmark::Display)]
        pub struct DocLiteral;

        #[doc = $msg_expr]
        #[derive(quillmark::Display)]
        pub struct DocExpr;

        #[derive(quillmark::Display)]
        pub enum VariantDocs {
            #[doc = $msg]
            Literal,
            #[doc = $msg_expr]
            Expr(u8),
        }

        /// Fields {a} {b} {c}
        #[derive(quillmark::Display)]
        pub struct FieldDefaults {
            a: usize = $e,
            b: usize = $l,
            c: usize = $b,
            d: [u8; $l] = [0; $l],
        }
    };
}

exprs!(1 + 2, N, 4, -4, { 5 }, "Doc literal", "Doc expression");
