enum Generic<'a, T, E: std::fmt::Debug> {
    /// ok {0}
    Ok(&'a T),
    /// err {0:?}
    Err(E),
}
