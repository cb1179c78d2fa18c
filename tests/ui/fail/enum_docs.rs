use quillmark::Display;

/// The enum's own documentation does not count.
#[derive(Display)]
enum NoneDocumented {
    A,
    B(u8),
}

#[derive(Display)]
enum Single {
    V,
}

#[derive(Display)]
enum SecondMissing {
    /// documented
    A,
    #[allow(dead_code)]
    B { x: u8 },
    C,
}

#[derive(Display)]
#[repr(u8)]
enum WithDiscriminant {
    /// documented
    A = 1,
    B = 2 + 3,
}

fn main() {}
