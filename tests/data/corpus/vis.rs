// Visibility, including the tuple-field reading of `pub (...)`.
pub struct V1;
pub(crate) struct V2;
pub(self) struct V3;
pub(super) struct V4;
pub(in a::b) struct V5;
pub(in ::a) struct V6;
pub(in self) struct V7;
struct V8(pub (crate::A));
struct V9(pub (u8, u16));
struct V10(pub (crate) u8);
struct V11(pub (in a) u8);
struct V12(pub (u8), pub(super) u8, pub ());
struct V13 { pub a: u8, pub(crate) b: u8, pub(in crate::m) c: u8 }
enum V14 { pub A, B(pub u8), pub(crate) C { pub c: u8 } }
⟦⟧ struct V15;
⟦pub⟧ struct V16;
⟦pub(crate)⟧ struct V17;
struct V18 { ⟦⟧ a: u8, ⟦pub⟧ b: u8 }
struct V19(⟦⟧ u8, ⟦pub⟧ ⟦u8⟧, ⟦⟦pub(crate)⟧⟧ u16);
