enum Exprs {
    /// a
    A = ((((1)))),
    /// b
    B = -(-(-(2))),
    /// c
    C = { 3 } as isize,
    /// d
    D = f::<u8>(),
}
