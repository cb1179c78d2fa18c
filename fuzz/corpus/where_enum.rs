/// e
enum E<T> where T: Iterator<Item = Vec<u8>> {
    /// a {0}
    A(T),
}
