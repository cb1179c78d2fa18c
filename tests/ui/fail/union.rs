/// Two views of one byte
#[derive(quillmark::Display)]
union Bits {
    unsigned: u8,
    signed: i8,
}

fn main() {}
