/// {0}
struct D<T = u8, U: Copy = Vec<u8>, const M: i8 = -3, const K: usize = { 1 + 2 }>(T, U);
