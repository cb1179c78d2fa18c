use quillmark::Display;

/// value {nope}
#[derive(Display)]
struct Unknown {
    value: u8,
}

#[derive(Display)]
enum UnknownPositional {
    /// value {3}
    V(u8),
}

fn main() {}
