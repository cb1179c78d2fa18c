#[repr(u8)]
enum Discriminants {
    /// one
    One = 1,
    /// two
    Two = 1 + 1,
    /// big {0}
    Big(u8) = u8::MAX as u8,
}
