/// {0:?}
struct Types(fn(u8) -> u16, *const u8, *mut [u8], [u8; 4], (u8, (u16,)), dyn Fn() + Send, impl Copy, &'static mut str, ::std::vec::Vec<u8>, !);
