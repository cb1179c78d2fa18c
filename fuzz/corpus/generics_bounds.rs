/// {t} {u:?}
struct G<'a, 'b: 'a, T: Copy + 'a, U: ?Sized + std::fmt::Debug, const N: usize = 3> {
    t: &'a T,
    u: &'b U,
}
