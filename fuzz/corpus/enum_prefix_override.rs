#[quillmark("override prefix")]
#[prefix_enum_doc_attributes]
enum PrefixOverride {
    #[quillmark("variant {0}")]
    V(i8),
}
