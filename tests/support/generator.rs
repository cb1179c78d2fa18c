//! Random Rust expressions, valid by construction, in the positions a struct, enum or union
//! holds them: discriminants, array lengths, const arguments and defaults, field defaults and
//! attribute values. Each expression respects rustc's precedence and the restrictions of
//! where it stands (statements, conditions, casts, ranges), and its operators are written
//! joint or spaced at random. Beside them, definitions whose list elements carry `#[cfg]`s at
//! random. The same seed gives the same definitions.

/// What the generated crates need besides their definitions: the gates of default field
/// values and of attributes on where predicates, and a macro (on the first line, so that the definitions keep their line numbers),
/// and every name the expressions use. Type errors don't matter, but an unresolved name costs
/// rustc a search for similar ones. The fields of the definitions are named apart from these
/// values: the derive binds fields by name, and a constant of that name would turn the binding
/// into a pattern.
pub const HEAD: &str = "#![feature(default_field_values, where_clause_attrs)] \
    macro_rules! m { ($($t:tt)*) => { 0 } } ";
pub const TAIL: &str = "
pub trait Tr<P = u8, Q = u8> { type X; const X: u8; const C: u8; }
pub enum A { B(u8, u8) }
pub struct B;
pub struct C<P = u8, Q = u8>(P, Q);
pub struct D;
pub struct E;
pub type T = u8;
pub struct Foo<P = u8, Q = u8>(P, Q);
pub struct Bar<P>(P);
pub struct S<P = u8, Q = u8> { pub a: P, pub b: Q }
pub struct K<const N: usize>;
pub struct K2<P, const N: usize>(P);
pub const N: usize = 1;
pub const a: u8 = 0;
pub const b: u8 = 0;
pub fn f<P, Q>() {}
";

/// xorshift64: small, deterministic, and no crate.
struct Rng(u64);

impl Rng {
    fn next(&mut self) -> u64 {
        let mut x = self.0;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        self.0 = x;
        x
    }

    fn below(&mut self, n: usize) -> usize {
        (self.next() % n as u64) as usize
    }

    fn chance(&mut self, percent: u64) -> bool {
        self.next() % 100 < percent
    }

    fn pick<'a>(&mut self, items: &[&'a str]) -> &'a str {
        items[self.below(items.len())]
    }
}

/// Binding strength, as rustc's parser ranks expressions: an operand that binds less tightly
/// than its place asks for is parenthesised.
mod prec {
    /// Closures and jumps: their body or value takes everything after them.
    pub const OPEN: u8 = 0;
    pub const ASSIGN: u8 = 1;
    pub const RANGE: u8 = 2;
    pub const OR: u8 = 3;
    pub const AND: u8 = 4;
    pub const COMPARE: u8 = 5;
    pub const CAST: u8 = 12;
    pub const PREFIX: u8 = 13;
    /// Atoms, groups, block-like expressions and postfix forms.
    pub const POSTFIX: u8 = 14;
}

/// Binary operators and their binding strength.
const BINARY: &[(&str, u8)] = &[
    ("=", prec::ASSIGN),
    ("+=", prec::ASSIGN),
    ("-=", prec::ASSIGN),
    ("*=", prec::ASSIGN),
    ("/=", prec::ASSIGN),
    ("%=", prec::ASSIGN),
    ("^=", prec::ASSIGN),
    ("&=", prec::ASSIGN),
    ("|=", prec::ASSIGN),
    ("<<=", prec::ASSIGN),
    (">>=", prec::ASSIGN),
    ("..", prec::RANGE),
    ("..=", prec::RANGE),
    ("||", prec::OR),
    ("&&", prec::AND),
    ("==", prec::COMPARE),
    ("!=", prec::COMPARE),
    ("<", prec::COMPARE),
    (">", prec::COMPARE),
    ("<=", prec::COMPARE),
    (">=", prec::COMPARE),
    ("|", 6),
    ("^", 7),
    ("&", 8),
    ("<<", 9),
    (">>", 9),
    ("+", 10),
    ("-", 10),
    ("*", 11),
    ("/", 11),
    ("%", 11),
];

const NUMBERS: &[&str] = &["1", "0x1f", "1_000u32", "2.5", "1e3", "7u8"];

/// Paths (qualified, with turbofish) and the other literals.
const LEAVES: &[&str] = &[
    "a",
    "b",
    "N",
    "true",
    "'c'",
    "b'a'",
    "\"s\"",
    "r\"s\"",
    "A::B",
    "u8::MAX",
    "crate::N",
    "self::N",
    "Self::V0",
    "<T as Tr>::X",
    "<T>::X",
    "<Vec<u8> as Tr<A, B>>::X",
    "<<T as Tr>::X as Tr>::X",
    "a::<B, C>",
    "Vec::<u8>::new()",
];

const SIMPLE_PATTERNS: &[&str] = &[
    "_",
    "x",
    "mut x",
    "ref x",
    "1",
    "-1",
    "'c'",
    "\"s\"",
    "true",
    "1..=5",
    "..=5",
    "A::B",
    "<T as Tr>::C",
    "A::<B>",
    "&x",
    "&&x",
    "x @ 1..=5",
];

/// A generated expression, with what its neighbours need to know to keep it valid.
#[derive(Clone)]
struct Expr {
    text: String,
    prec: u8,
    /// Ends in a closure body, a jump's value or an open range, which would take whatever
    /// came next: only a separator or a closing delimiter may follow.
    open: bool,
    /// Starts with a block-like expression (`if`, `match`, a block...), where a statement
    /// would end.
    starts_block: bool,
    /// Is that block-like expression, whole.
    block_like: bool,
    /// How a cast that ends the expression ends.
    cast_end: CastEnd,
    /// Holds a struct literal outside any group, which a condition would take for its block.
    bare_struct: bool,
    /// A number, which `.` after it would extend.
    number: bool,
}

impl Expr {
    fn atom(text: String) -> Expr {
        Expr {
            text,
            prec: prec::POSTFIX,
            open: false,
            starts_block: false,
            block_like: false,
            cast_end: CastEnd::Closed,
            bare_struct: false,
            number: false,
        }
    }

    fn block_like(text: String) -> Expr {
        Expr {
            starts_block: true,
            block_like: true,
            ..Expr::atom(text)
        }
    }

    fn open(text: String) -> Expr {
        Expr {
            prec: prec::OPEN,
            open: true,
            ..Expr::atom(text)
        }
    }

    fn paren(&self) -> Expr {
        Expr::atom(format!("({})", self.text))
    }

    /// As an operand that must bind at least as tightly as `min` and is followed by more.
    fn fit(self, min: u8) -> Expr {
        if self.prec < min || self.open {
            self.paren()
        } else {
            self
        }
    }

    /// As a statement or a block's tail, where a leading block-like expression would end it.
    fn stmt(&self) -> String {
        if self.starts_block && !self.block_like {
            self.paren().text
        } else {
            self.text.clone()
        }
    }

    /// As the condition of `if`/`while`, a `match` scrutinee or a guard: no struct literal
    /// outside a group (its braces would be read as the block), nothing open.
    fn cond(self) -> String {
        if self.open || self.bare_struct || self.prec <= prec::RANGE {
            self.paren().text
        } else {
            self.text
        }
    }

    /// After `let P =` in a condition: binds tighter than `&&`, which would chain.
    fn scrutinee(self) -> String {
        if self.open || self.bare_struct || self.prec < prec::COMPARE {
            self.paren().text
        } else {
            self.text
        }
    }

    /// The value of a jump: a leading label would read as the jump's own.
    fn value(self) -> String {
        if self.text.starts_with('\'') {
            self.paren().text
        } else {
            self.text
        }
    }
}

/// How the type of a cast ends, which limits what may follow the cast.
#[derive(Clone, Copy, PartialEq)]
enum CastEnd {
    /// With a delimiter (`>`, `)`, `]`), or not a cast at all.
    Closed,
    /// With a name: a `<` next would open its generic arguments (`x as u8 < y` is an error).
    Name,
    /// With a trait bound (`&dyn Tr`): a `+` next would continue the bound list, too.
    Bound,
    /// With a function pointer's parameters: a `=>` next reads as a misspelt `->`.
    FnParams,
}

/// A generated type: how it ends matters after `as`.
struct Ty {
    text: String,
    end: CastEnd,
}

/// Whether `token` and the char after it would lex as something else without a space between
/// them: a longer operator (`<` `<` is `<<`), a comment (`/*`), or `--`, which rustc reports
/// as a decrement. Only tokens that end an operand or are operators matter here.
fn glues(token: &str, next: char) -> bool {
    matches!(
        (token, next),
        ("<", '<' | '=' | '-')
            | (">", '>' | '=')
            | ("<<" | ">>", '=')
            | ("=", '=' | '>')
            | ("!" | "+" | "*" | "%" | "^", '=')
            | ("&", '&' | '=')
            | ("|", '|' | '=')
            | ("-", '>' | '=' | '-')
            | ("/", '=' | '/' | '*')
            | (".", '.')
            | ("..", '.' | '=')
            | (":", ':')
    )
}

pub struct Generator {
    rng: Rng,
    /// Expressions placed in definitions so far.
    pub expressions: usize,
}

impl Generator {
    pub fn new(seed: u64) -> Generator {
        Generator {
            // xorshift needs a state other than zero.
            rng: Rng(seed.wrapping_mul(0x9E37_79B9_7F4A_7C15).max(1)),
            expressions: 0,
        }
    }

    /// One definition, on one line, holding generated expressions in one kind of position:
    /// discriminants, array lengths, const arguments, const defaults, field defaults or
    /// attribute values; or one whose parameters, predicates, fields and variants carry
    /// `#[cfg]`s at random.
    pub fn definition(&mut self, name: &str) -> String {
        match self.rng.below(7) {
            0 => self.discriminants(name),
            6 => self.cfg_elements(name),
            1 if self.rng.chance(50) => {
                let (a, b) = (self.top(), self.top());
                format!("struct {name}([u8; {a}], (u16, [u8; {b}]));")
            }
            1 => {
                let (a, b) = (self.top(), self.top());
                format!("struct {name} {{ p: [[u8; {a}]; 2], q: Box<[u8; {b}]> }}")
            }
            2 => {
                let (a, b, c) = (self.block(), self.block(), self.block());
                format!("struct {name}<T = K<{a}>>(K2<u8, {b}>, T) where T: Tr<{c}>;")
            }
            3 => {
                let (a, b) = (self.block(), self.block());
                format!("struct {name}<const N: usize = {a}, T = u8, const M: bool = {b}>(T);")
            }
            4 => match self.rng.below(3) {
                0 => {
                    let (a, b) = (self.top(), self.top());
                    format!("struct {name} {{ p: u8 = {a}, q: u16, r: u8 = {b} }}")
                }
                1 => {
                    let (a, b) = (self.top(), self.top());
                    format!("struct {name}(u8 = {a}, u16 = {b});")
                }
                _ => {
                    let (a, b, c) = (self.top(), self.top(), self.top());
                    format!(
                        "enum {name} {{ #[doc = \"m\"] {name}_0 {{ p: u8 = {a}, q: u8 = {b} }}, \
                         #[doc = \"m\"] {name}_1 {{ r: u8 = {c} }} }}"
                    )
                }
            },
            _ => {
                let (a, b, c) = (self.top(), self.top(), self.top());
                format!(
                    "#[a = {a}] enum {name} {{ #[doc = \"m\"] #[b = {b}] {name}_0(#[c = {c}] u8) }}"
                )
            }
        }
    }

    /// Every element of the definition's lists behind a `#[cfg]` that keeps it, one that
    /// strips it, or none: what rustc leaves of a list once it stripped some of its elements
    /// (a separator, at times) is what the derive then reads.
    fn cfg_elements(&mut self, name: &str) -> String {
        let params = self.cfg_list(&["'a", "T", "U: Copy", "const N: usize"]);
        let predicates = self.cfg_list(&["T: Clone", "'a: 'a", "U: Send", "Vec<T>: Sized"]);
        if self.rng.chance(50) {
            let fields = self.cfg_list(&["p: u8", "q: u16", "r: &'static str"]);
            format!("struct {name}<{params}> where {predicates} {{ {fields} }}")
        } else {
            let variants = self.cfg_list(&[
                &format!("#[doc = \"m\"] {name}_0"),
                &format!("#[doc = \"m\"] {name}_1(u8, #[cfg(any())] u16)"),
                &format!("#[doc = \"m\"] {name}_2 {{ p: u8 }}"),
            ]);
            format!("enum {name}<{params}> where {predicates} {{ {variants} }}")
        }
    }

    /// `items` joined by commas (a trailing one at random), each behind `#[cfg(all())]`,
    /// `#[cfg(any())]` or nothing.
    fn cfg_list(&mut self, items: &[&str]) -> String {
        let mut list: Vec<String> = items
            .iter()
            .map(|item| {
                let cfg = self.rng.pick(&["", "#[cfg(all())] ", "#[cfg(any())] "]);
                format!("{cfg}{item}")
            })
            .collect();
        if self.rng.chance(50) {
            list.push(String::new());
        }
        list.join(", ")
    }

    fn discriminants(&mut self, name: &str) -> String {
        let repr = self.rng.pick(&["u8", "i64", "usize", "C"]);
        let mut variants = Vec::new();
        for (i, shape) in ["", "(u8)", " { p: u8 }"].iter().enumerate() {
            if i == 0 || self.rng.chance(60) {
                let value = self.top();
                variants.push(format!("#[doc = \"m\"] {name}_{i}{shape} = {value}"));
            }
        }
        let comma = if self.rng.chance(50) { "," } else { "" };
        format!(
            "#[repr({repr})] enum {name} {{ {}{comma} }}",
            variants.join(", ")
        )
    }

    /// An expression for a position that takes any expression.
    fn top(&mut self) -> String {
        self.expressions += 1;
        let depth = 2 + self.rng.below(3);
        self.expr(depth).text
    }

    /// A const argument or const default: a block.
    fn block(&mut self) -> String {
        self.expressions += 1;
        let depth = 2 + self.rng.below(3);
        format!("{{ {} }}", self.expr(depth).stmt())
    }

    fn expr(&mut self, depth: usize) -> Expr {
        if depth == 0 {
            return self.leaf();
        }
        let d = depth - 1;
        match self.rng.below(100) {
            0..=29 => self.binary(d),
            30..=34 => self.unary(d),
            35..=42 => self.cast(d),
            43..=50 => self.postfix(d),
            51..=57 => self.closure(d),
            58..=60 => self.jump(d),
            61..=63 => self.range(d),
            64..=68 => self.group(d),
            69..=71 => self.struct_literal(d),
            72..=86 => self.block_like(d),
            87..=93 => self.call(d),
            _ => self.leaf(),
        }
    }

    fn leaf(&mut self) -> Expr {
        if self.rng.chance(35) {
            return Expr {
                number: true,
                ..Expr::atom(self.rng.pick(NUMBERS).to_string())
            };
        }
        Expr::atom(self.rng.pick(LEAVES).to_string())
    }

    fn binary(&mut self, d: usize) -> Expr {
        let (op, p) = BINARY[self.rng.below(BINARY.len())];
        let (assign, chainless) = (p == prec::ASSIGN, p == prec::COMPARE || p == prec::RANGE);
        // Ranges are operands of nothing but `=`, and comparisons and ranges don't chain.
        let left_min = if assign {
            prec::OR
        } else if chainless {
            p + 1
        } else {
            p
        };
        let right_min = if assign { prec::ASSIGN } else { p + 1 };
        let mut left = self.expr(d).fit(left_min);
        let clash = match left.cast_end {
            CastEnd::Closed | CastEnd::FnParams => false,
            CastEnd::Name => op.starts_with('<'),
            CastEnd::Bound => op.starts_with('<') || op.starts_with('+'),
        };
        if clash {
            left = left.paren();
        }
        let right = self.expr(d);
        // A closure or a jump may end the right operand as it is (`a || |x| x`), unless a
        // lower operator heads it (`b < |x| x` after `<` would chain). The end of a range is
        // neither open nor a block, which a following block would take for its own
        // (`for x in 0..{ n } {}`).
        let right = if p == prec::RANGE {
            if right.prec >= right_min && !right.open && !right.text.starts_with('{') {
                right
            } else {
                right.paren()
            }
        } else if right.prec >= right_min || right.prec == prec::OPEN {
            right
        } else {
            right.paren()
        };
        let last = left.text.chars().last().unwrap().to_string();
        let first = right.text.chars().next().unwrap();
        let joint = self.rng.chance(40)
            && !glues(&last, op.chars().next().unwrap())
            && !glues(op, first)
            && first != '\'';
        let text = if joint {
            format!("{}{op}{}", left.text, right.text)
        } else {
            format!("{} {op} {}", left.text, right.text)
        };
        Expr {
            text,
            prec: p,
            open: right.open,
            starts_block: left.starts_block || (p == prec::RANGE && right.starts_block),
            block_like: false,
            cast_end: right.cast_end,
            bare_struct: left.bare_struct || right.bare_struct,
            number: false,
        }
    }

    fn unary(&mut self, d: usize) -> Expr {
        let op = self
            .rng
            .pick(&["-", "!", "*", "&", "&&", "&mut ", "& mut ", "&raw const "]);
        let operand = self.expr(d).fit(prec::PREFIX);
        let space = if glues(op, operand.text.chars().next().unwrap()) && op != "&" {
            " "
        } else {
            ""
        };
        // In a statement, rustc parses the operand as the statement's start: a block-like
        // expression there takes no postfix (`&while a {}[0]`).
        Expr {
            text: format!("{op}{space}{}", operand.text),
            prec: prec::PREFIX,
            starts_block: operand.starts_block,
            bare_struct: operand.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn cast(&mut self, d: usize) -> Expr {
        let operand = self.expr(d).fit(prec::CAST);
        let ty = self.ty(d, false);
        Expr {
            text: format!("{} as {}", operand.text, ty.text),
            prec: prec::CAST,
            starts_block: operand.starts_block,
            cast_end: ty.end,
            bare_struct: operand.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn postfix(&mut self, d: usize) -> Expr {
        let receiver = self.expr(d);
        let call = self.rng.chance(12);
        // `x.await()` reads as a misspelt `.await`.
        let await_call = call && receiver.text.ends_with(".await");
        let receiver =
            if receiver.prec < prec::POSTFIX || receiver.open || receiver.number || await_call {
                receiver.paren()
            } else {
                receiver
            };
        if call {
            return Expr {
                text: format!("{}({})", receiver.text, self.args(d)),
                starts_block: receiver.starts_block,
                bare_struct: receiver.bare_struct,
                ..Expr::atom(String::new())
            };
        }
        let suffix = match self.rng.below(8) {
            0 => ".f()".to_string(),
            1 => format!(".f({})", self.args(d)),
            2 => format!(".f::<{}>({})", self.ty(d, true).text, self.args(d)),
            3 => ".a".to_string(),
            4 => ".0".to_string(),
            5 => format!("[{}]", self.expr(d).text),
            6 => "?".to_string(),
            _ => ".await".to_string(),
        };
        Expr {
            text: receiver.text + &suffix,
            starts_block: receiver.starts_block,
            bare_struct: receiver.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn args(&mut self, d: usize) -> String {
        let n = self.rng.below(3);
        let args: Vec<String> = (0..n).map(|_| self.expr(d).text).collect();
        args.join(", ")
    }

    fn closure(&mut self, d: usize) -> Expr {
        let front = self.rng.pick(&["", "", "move ", "async ", "async move "]);
        let n = self.rng.below(4);
        let mut params = Vec::new();
        for _ in 0..n {
            let pat = self.pattern(d.min(1), false);
            params.push(if self.rng.chance(40) {
                format!("{pat}: {}", self.ty(d, true).text)
            } else {
                pat
            });
        }
        let list = if params.is_empty() {
            self.rng.pick(&["||", "| |"]).to_string()
        } else {
            let comma = if self.rng.chance(15) { "," } else { "" };
            format!("|{}{comma}|", params.join(", "))
        };
        let body = if self.rng.chance(30) {
            let ty = self.ty(d, true).text;
            format!("-> {ty} {{ {} }}", self.expr(d).stmt())
        } else {
            self.expr(d).text
        };
        Expr::open(format!("{front}{list} {body}"))
    }

    fn jump(&mut self, d: usize) -> Expr {
        Expr::open(match self.rng.below(6) {
            0 => "return".to_string(),
            1 => format!("return {}", self.expr(d).value()),
            2 => "break".to_string(),
            3 => format!("break {}", self.expr(d).value()),
            4 => format!("break 'a {}", self.expr(d).value()),
            _ => "continue".to_string(),
        })
    }

    /// `..e`, `..=e`, `e..` or `..`.
    fn range(&mut self, d: usize) -> Expr {
        // The bound is no block, which a block after the range would take for its own
        // (`for x in ..{ n } {}`). In a statement, rustc parses the end of a range the way it
        // parses the statement's start: a block-like expression there ends it
        // (`..if a {} else {} as u8`).
        let bound = self.expr(d).fit(prec::RANGE + 1);
        let bound = if bound.text.starts_with('{') {
            bound.paren()
        } else {
            bound
        };
        let op = self.rng.pick(&["..", "..="]);
        match self.rng.below(3) {
            0 => Expr {
                text: format!("{op}{}", bound.text),
                prec: prec::RANGE,
                starts_block: bound.starts_block,
                bare_struct: bound.bare_struct,
                ..Expr::atom(String::new())
            },
            1 => Expr {
                prec: prec::RANGE,
                starts_block: bound.starts_block,
                bare_struct: bound.bare_struct,
                ..Expr::open(format!("{}..", bound.text))
            },
            _ => Expr {
                prec: prec::RANGE,
                ..Expr::open("..".to_string())
            },
        }
    }

    fn group(&mut self, d: usize) -> Expr {
        Expr::atom(match self.rng.below(6) {
            0 => format!("({})", self.expr(d).text),
            1 => format!("({},)", self.expr(d).text),
            2 => format!("({}, {})", self.expr(d).text, self.expr(d).text),
            3 => format!("[{}, {}]", self.expr(d).text, self.expr(d).text),
            4 => format!("[{}; {}]", self.expr(d).text, self.expr(d).text),
            _ => self.rng.pick(&["()", "[]"]).to_string(),
        })
    }

    fn struct_literal(&mut self, d: usize) -> Expr {
        let path = self.rng.pick(&["S", "S::<A, B>", "A::B", "S::<Vec<u8>>"]);
        let fields = match self.rng.below(4) {
            0 => String::new(),
            1 => format!(" a: {} ", self.expr(d).text),
            2 => format!(" a, b: {} ", self.expr(d).text),
            _ => format!(
                " a: {}, ..{} ",
                self.expr(d).text,
                self.expr(d).fit(prec::RANGE + 1).text
            ),
        };
        Expr {
            bare_struct: true,
            ..Expr::atom(format!("{path} {{{fields}}}"))
        }
    }

    fn call(&mut self, d: usize) -> Expr {
        Expr::atom(match self.rng.below(5) {
            0 => format!("f({})", self.args(d)),
            1 => format!("m!({})", self.args(d)),
            2 => format!("size_of::<{}>()", self.ty(d, true).text),
            3 => format!(
                "f::<{}, {}>({})",
                self.ty(d, true).text,
                self.ty(d, true).text,
                self.args(d)
            ),
            _ => format!("f::<{{ {} }}>()", self.expr(d).stmt()),
        })
    }

    /// A block's contents: statements and a tail.
    fn body(&mut self, d: usize) -> String {
        match self.rng.below(4) {
            0 => format!(
                "let {} = {}; {}",
                self.pattern(d.min(1), false),
                self.expr(d).text,
                self.expr(d).stmt()
            ),
            1 => format!(
                "let {}: {} = {}; {}",
                self.pattern(0, false),
                self.ty(d, true).text,
                self.expr(d).text,
                self.expr(d).stmt()
            ),
            2 => format!("{}; {}", self.expr(d).stmt(), self.expr(d).stmt()),
            _ => self.expr(d).stmt(),
        }
    }

    fn block_like(&mut self, d: usize) -> Expr {
        let text = match self.rng.below(12) {
            0 => format!("{{ {} }}", self.body(d)),
            1 => {
                let front = self.rng.pick(&["unsafe", "const", "async", "async move"]);
                format!("{front} {{ {} }}", self.body(d))
            }
            2 => format!("if {} {{ {} }}", self.condition(d), self.body(d)),
            3 | 4 => format!(
                "if {} {{ {} }} else {{ {} }}",
                self.condition(d),
                self.body(d),
                self.body(d)
            ),
            5 => format!(
                "if {} {{ {} }} else if {} {{ {} }} else {{ {} }}",
                self.condition(d),
                self.body(d),
                self.condition(d),
                self.body(d),
                self.body(d)
            ),
            6 | 7 => self.match_expr(d),
            8 => format!("loop {{ break {} }}", self.expr(d).value()),
            9 => format!("while {} {{ {} }}", self.condition(d), self.body(d)),
            10 => {
                let iter = self.expr(d);
                let iter = if iter.open || iter.bare_struct || iter.prec < prec::RANGE {
                    iter.paren().text
                } else {
                    iter.text
                };
                format!(
                    "for {} in {iter} {{ {} }}",
                    self.pattern(d.min(1), true),
                    self.body(d)
                )
            }
            _ => {
                let value = self.expr(d).value();
                if self.rng.chance(50) {
                    format!("'a: {{ break 'a {value} }}")
                } else {
                    format!("'a: loop {{ break 'a {value} }}")
                }
            }
        };
        Expr::block_like(text)
    }

    /// A condition: an expression, or a chain of `let`s and expressions joined by `&&`.
    fn condition(&mut self, d: usize) -> String {
        if self.rng.chance(50) {
            return self.expr(d).cond();
        }
        let n = 1 + self.rng.below(3);
        let parts: Vec<String> = (0..n)
            .map(|_| {
                if self.rng.chance(60) {
                    let pat = self.pattern(d.min(1), true);
                    format!("let {pat} = {}", self.expr(d).scrutinee())
                } else {
                    self.expr(d).fit(prec::AND + 1).cond()
                }
            })
            .collect();
        parts.join(" && ")
    }

    fn match_expr(&mut self, d: usize) -> String {
        let scrutinee = self.expr(d).cond();
        let mut arms = Vec::new();
        for _ in 0..1 + self.rng.below(3) {
            let pat = self.pattern(d.min(1), true);
            let guard = if self.rng.chance(25) {
                let guard = self.expr(d);
                let guard = if guard.cast_end == CastEnd::FnParams {
                    guard.paren()
                } else {
                    guard
                };
                format!(" if {}", guard.cond())
            } else {
                String::new()
            };
            arms.push(format!("{pat}{guard} => {},", self.expr(d).stmt()));
        }
        arms.push(format!("_ => {}", self.expr(d).stmt()));
        format!("match {scrutinee} {{ {} }}", arms.join(" "))
    }

    /// A pattern; `top` allows alternation (`A | B`, even with a leading `|`), which closure
    /// parameters take only in parentheses.
    fn pattern(&mut self, depth: usize, top: bool) -> String {
        if top && self.rng.chance(20) {
            let lead = if self.rng.chance(30) { "| " } else { "" };
            let (a, b) = (self.pattern(depth, false), self.pattern(depth, false));
            return format!("{lead}{a} | {b}");
        }
        if depth == 0 || self.rng.chance(50) {
            return self.rng.pick(SIMPLE_PATTERNS).to_string();
        }
        let (a, b) = (
            self.pattern(depth - 1, false),
            self.pattern(depth - 1, false),
        );
        match self.rng.below(6) {
            0 => format!("Some({a})"),
            1 => format!("A::B({a}, {b})"),
            2 => format!("S {{ a: {a}, b, .. }}"),
            3 => format!("({a}, {b})"),
            4 => format!("[{a}, .., {b}]"),
            _ => format!("({a} | {b})"),
        }
    }

    /// A type; `plus` for positions that take a bound list (after `as` they don't).
    fn ty(&mut self, d: usize, plus: bool) -> Ty {
        // A bare trait object with `+` only where a bound list may follow.
        let text = match self.rng.below(if plus { 14 } else { 13 }) {
            0..=3 => self.rng.pick(&["u8", "usize", "i64", "T", "_"]).to_string(),
            4 => self
                .rng
                .pick(&["Foo<u8>", "Foo<A, B>", "Vec<Vec<u8>>", "Foo<Bar<u8>>"])
                .to_string(),
            5 => self
                .rng
                .pick(&["&'a Foo<A, B>", "&u8", "&mut T", "*const u8", "&dyn Tr"])
                .to_string(),
            6 => format!("[u8; {}]", self.expr(d.min(2)).text),
            7 => self.rng.pick(&["(u8, u16)", "()", "(u8,)"]).to_string(),
            8 => self
                .rng
                .pick(&["fn(u8) -> u8", "fn(A, B) -> C<D, E>", "fn()"])
                .to_string(),
            9 => self
                .rng
                .pick(&["<T as Tr>::X", "<T as Tr<A, B>>::X", "<Vec<u8>>::X"])
                .to_string(),
            10 => format!("Foo<{{ {} }}>", self.expr(d.min(2)).stmt()),
            11 => "Foo<3, 'x', -1>".to_string(),
            12 => "Fn(A, B) -> C<D, E>".to_string(),
            _ => "dyn Tr + Send".to_string(),
        };
        let last = text.chars().last().unwrap();
        let end = if text.contains("dyn ") {
            CastEnd::Bound
        } else if last.is_ascii_alphanumeric() || last == '_' {
            CastEnd::Name
        } else if text.starts_with("fn(") {
            CastEnd::FnParams
        } else {
            CastEnd::Closed
        };
        Ty { text, end }
    }
}
