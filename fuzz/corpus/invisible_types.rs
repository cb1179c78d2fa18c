/// {0:?}
struct I1(⟦Vec < u8 >⟧, ⟦u8⟧, &⟦'static⟧ mut ⟦u8⟧);
