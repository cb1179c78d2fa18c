#[quillmark(text)]
struct OverrideIdent;
