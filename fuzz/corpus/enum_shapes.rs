enum Shapes {
    /// unit
    Unit,
    /// named {code} {reason:?}
    Named { code: u16, reason: &'static str },
    /// tuple {0}-{1:03}
    Tuple(u8, u32),
    /// empty braces
    EmptyBraces {},
    /// empty parens
    EmptyParens(),
}
