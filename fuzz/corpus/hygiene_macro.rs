/// {0} {x}
#[quillmark("{0}")]
struct Hyg(u8);
