enum PanicBeforeMissing {
    A,
    /// one
    /// two
    B,
}
