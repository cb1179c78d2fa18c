/// {0:?
struct Bad(u8);
