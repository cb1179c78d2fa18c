/// {a}{b:>3}{c:.2}{a}
struct Specs {
    a: char,
    b: u8,
    c: f64,
}
