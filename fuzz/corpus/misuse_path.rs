#[quillmark]
struct OverridePath;
