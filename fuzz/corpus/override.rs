/// ignored doc
#[quillmark("override {x:?} and {{literal}}")]
struct Override {
    x: Option<u8>,
}
