#[doc = include_str!("x.rs")]
struct NotImplemented;
