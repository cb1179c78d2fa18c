struct Late {
    /// field docs are not the message
    a: u8,
}
