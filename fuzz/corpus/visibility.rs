/// {a} {b} {c}
pub(crate) struct Vis {
    pub a: u8,
    pub(super) b: u8,
    pub(in crate::x) c: u8,
}
