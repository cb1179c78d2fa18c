#[quillmark("a", "b")]
struct OverrideTwo;
