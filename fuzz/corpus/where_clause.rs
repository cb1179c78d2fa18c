/// {0} {1}
struct W<T, U>(T, U)
where
    T: Iterator<Item = u8> + Clone,
    for<'a> U: Fn(&'a u8) -> &'a u8,
    Vec<T>: Copy,;
