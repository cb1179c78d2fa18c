#[quillmark()]
struct OverrideEmpty;
