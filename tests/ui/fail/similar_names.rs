// A placeholder that misspells a field: rustc reports the name at the message and offers no
// edit of it. rustc's "a local variable with a similar name exists" would replace the whole
// message, which is the name's span, by the field's name; a name that resembles an item in
// scope still gets rustc's offer of that item (stable Rust gives a derive no span inside a
// literal, so no edit of the name alone).
use quillmark::Display;

const MAX_LEN: usize = 80;

/// Failed to open {pth}
#[derive(Display)]
struct OpenError {
    path: String,
}

#[derive(Display)]
#[quillmark("Failed to open {Path}")]
struct OverrideError {
    path: String,
}

#[derive(Display)]
enum ReadError {
    /// {file_path} is too long: {lenght} bytes
    TooLong { path_file: String, length: usize },
}

/// line longer than {max_len}
#[derive(Display)]
struct TooLong {
    len: usize,
}

fn main() {
    println!("{MAX_LEN}");
}
