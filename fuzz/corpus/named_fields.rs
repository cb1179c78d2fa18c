/// Failed to open {path}: {source:?}
struct Named {
    path: &'static str,
    source: u8,
}
