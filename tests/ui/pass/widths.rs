// min-rust: 1.95 (the format macro of older rustc, 1.63 at least, captures no names from a
// derive's message)
// Widths and precisions taken from fields: `N$` names field N, as `{N}` does, whatever the
// placeholder's own position among the call's arguments.
use quillmark::Display;

/// [{1:0$}]
#[derive(Display)]
struct Padded(usize, usize);

/// [{1:>0$.2$}] [{1:.2$}] [{1:9.2$}]
#[derive(Display)]
struct Precise(usize, f64, usize);

/// [{1:*^00$}] [{1:<+#00$x}]
#[derive(Display)]
struct Flags(usize, i32);

/// [{value:width$}]
#[derive(Display)]
struct Named {
    width: usize,
    value: u8,
}

#[derive(Display)]
enum Cell {
    /// {0:>1$}|
    Right(&'static str, usize),
    /// {text:.precision$}|
    #[allow(dead_code)]
    Cut { text: &'static str, precision: usize },
}

/// {0:01$} {1:02$} {2:00$}
#[derive(Display)]
struct Rotated(usize, usize, usize);

fn main() {
    println!("{}", Padded(3, 7));
    println!("{}", Precise(8, 3.14159, 2));
    println!("{}", Flags(6, 10));
    println!("{}", Named { width: 4, value: 9 });
    println!("{}", Cell::Right("ab", 5));
    println!("{}", Rotated(1, 3, 2));
}
