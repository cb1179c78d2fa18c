/// {x}
#[derive(Debug)]
#[cfg_attr(all(), derive(Clone))]
struct Attrs {
    #[a] #[b(c = "d")] x: u8,
    #[cfg(any())] y: u8,
}
