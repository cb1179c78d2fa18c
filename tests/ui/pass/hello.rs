/// Hello {0}
#[derive(quillmark::Display)]
struct Greeting(&'static str);

fn main() {
    println!("{}", Greeting("world").to_string());
}
