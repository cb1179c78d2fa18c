#[prefix_enum_doc_attributes]
enum PrefixWithoutMessage {
    /// v
    V,
}
