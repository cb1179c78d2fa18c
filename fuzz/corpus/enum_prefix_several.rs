#[ignore_extra_doc_attributes]
#[prefix_enum_doc_attributes]
/// Several
/// lines
enum PrefixSeveral {
    /// first line only
    /// not this
    V,
}
