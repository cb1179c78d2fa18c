/// {0:q} {1:#?x} {2?} {a.b} {:>5} {0:é<5ab} {0:3$.9$} {01}
#[prefix_enum_doc_attributes]
enum E {
    /// {} {0:?#} {x.0}
    V(u8, usize),
    #[quillmark(r"{x:q} {x?}")]
    W { x: u8 },
    /// { :q} {0 ?} {0:.*q}
    U,
}
