#[quillmark = "text"]
struct OverrideNameValue;
