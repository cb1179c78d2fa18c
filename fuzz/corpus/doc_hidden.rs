#[ignore_extra_doc_attributes]
#[doc(hidden)]
/// Text
struct HiddenFirst;
