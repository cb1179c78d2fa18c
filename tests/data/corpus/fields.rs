// Fields, defaults, unsafe fields, variant shapes and discriminants after each shape.
struct F1 { a: u8 = 1 }
struct F2 { a: Vec<Vec<u8>>= Vec::new(), b: u8 = 1 + 2, c: [u8; 2] = [1, 2] }
struct F3(u8 = 1, u16 = 2);
struct F4 { unsafe a: u8, pub unsafe b: u8 }
union F5 { unsafe a: u8 }
enum F6 { A { a: u8 = 1, b: u8 } }
enum F7 { A = 1, B(u8) = 2, C { a: u8 } = 3, D }
enum F8 { A = 1, B = 2, }
struct F9 { a: u8 = S { x: 1 }, b: u8 = if x { 1 } else { 2 } }
struct F10 { a: fn(u8, u16) -> u8 = f, b: u8 }
struct F11 { a: Box<dyn Fn(u8) -> u8 + Send>, b: for<'a> fn(&'a u8) }
