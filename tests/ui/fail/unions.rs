use quillmark::Display;

#[derive(Display)]
union Plain {
    a: u8,
}

/// A documented union is still a union.
#[derive(Display)]
#[repr(C)]
pub union WithAttrs<T: Copy> {
    a: T,
    b: u8,
}

#[derive(Display)]
pub(crate) union WithVis {
    a: u8,
}

fn main() {}
