#[doc = "tab\tquote\"back\\slash\u{e9}"]
struct Escaped;
