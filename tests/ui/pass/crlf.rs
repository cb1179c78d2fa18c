// edition: 2021
// A source file with CRLF line endings: rustc hands the derive LF only.
use quillmark::Display;

/**
 * Windows
 *   lines {0}
 */
#[derive(Display)]
struct Crlf(u8);

/// Single {0}
#[derive(Display)]
struct Single(u8);

fn main() {
    println!("[{}]", Crlf(1));
    println!("[{}]", Single(2));
}
