#[⟦doc = "x {0}"⟧] #[doc = ⟦"lit"⟧] #[⟦quillmark⟧(⟦"m {0}"⟧)]
⟦pub⟧ struct I3(⟦⟧ u8);
