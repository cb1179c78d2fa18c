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

// Operators forwarded as `tt`s keep their spacing (`<<` arrives as a joint `<` and a `<`), and
// between fragments they stand as the macro writes them. Every one of these must compile.
macro_rules! forward {
    ($($item:tt)*) => {
        #[derive(quillmark::Display)]
        $($item)*
    };
}

macro_rules! between {
    ($a:expr, $b:expr) => {
        /// Between
        #[derive(quillmark::Display)]
        #[repr(u8)]
        pub enum Between {
            /// Shift
            Shift = $a << $b,
            /// Joint
            Joint = $a<<$b<<$b,
            /// Compare
            Compare = ($a < $b || $a>$b) as u8 + 16,
        }
    };
}

pub const A: u8 = 1;
pub const B: u8 = 2;
pub type Id<T> = T;

forward! {
    /// Look
    #[repr(u8)]
    pub enum Look {
        /** start */ Start = 1 << 0,
        /** end */ End = 1<<1,
        /** either */ Either = if cfg!(unix) || cfg!(windows) { 1 << 2 } else { 8>>1 },
        /** compare */ Compare = ((A < B) as u8 | ((A<=B && A!=B) as u8) << 1) << 3,
        /** cast */ Cast = (size_of::<u16>() as Id<u8>) << 5 | A as Id<u8>,
        /** blocks */ Blocks = 'a: {
            let mut x = 1u8;
            x <<= 1;
            x>>=1;
            x |= 2;
            x &= 3;
            while let 0..=2 = x { x += 1 }
            break 'a match x { 0 => 0, n => n << 6 }
        },
    }
}

forward! {
    /// Sizes
    pub struct Sizes<const N: usize = { 1 << 2 }> {
        a: [u8; 1 << 2] = [0; 1<<2],
        b: [u8; if A < B || A > B { 2 } else { 3 }] = [0; 2],
        c: Arr<{ (A as usize) << 1 }> = Arr,
    }
}

between!(A, B);
