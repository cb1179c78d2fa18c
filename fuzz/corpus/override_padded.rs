#[quillmark("  padded  ")]
struct Padded;
