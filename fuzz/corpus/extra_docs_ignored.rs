#[ignore_extra_doc_attributes]
/// Only the first line
/// is the message
struct SeveralLines;
