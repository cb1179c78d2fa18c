/// {r#type} and {type}
struct RawField {
    r#type: u8,
}
