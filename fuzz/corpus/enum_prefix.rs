/// Read error
#[prefix_enum_doc_attributes]
enum Prefixed {
    /// file {path} missing
    Missing { path: &'static str },
    /// denied
    Denied,
}
