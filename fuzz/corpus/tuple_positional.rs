/// Code {0} at {1:>4}|{1:<4}|{0:#x}
struct Positional(u32, u32);
