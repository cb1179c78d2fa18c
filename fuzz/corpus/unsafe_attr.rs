/// {0}
#[unsafe(no_mangle)]
#[repr(C)]
struct Ffi(#[a] u8);
