/// {0}
struct I2<⟦'a⟧, T: ⟦'a⟧ + ⟦Clone⟧, const K: usize = ⟦{ 4 }⟧>(&⟦'a⟧ T) where ⟦Vec < T >⟧: Copy;
