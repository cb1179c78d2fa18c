// Invisible groups, as macro_rules! fragments deliver them.
struct I1(⟦Vec < u8 >⟧, ⟦u8⟧);
struct I2<⟦'a⟧, T: ⟦'a⟧>(&⟦'a⟧ T) where ⟦'a⟧: ⟦'a⟧;
struct I3<T: ⟦std :: fmt :: Debug⟧ + ⟦Clone⟧>(T) where T: ⟦Copy⟧;
struct I4<T>(T) where ⟦Vec < T >⟧: Copy, ⟦T⟧: ⟦Clone⟧ + Send;
struct I5(Box<dyn ⟦Tr⟧ + Send>, impl ⟦Tr⟧, for<'a> ⟦Tr⟧);
struct I6(<⟦T⟧ as Clone>::X, Vec<⟦u8⟧>, [u8; ⟦1 + 2⟧], A<⟦5⟧>);
enum I7 { A = ⟦1 + 2⟧, B = ⟦3⟧, C = ⟦- 4⟧, D = ⟦{ 4 }⟧ }
struct I8<const K: usize = ⟦{ 4 }⟧, const L: i32 = ⟦- 4⟧>;
#[⟦doc = "x"⟧] #[doc = ⟦"lit"⟧] #[⟦⟦doc = "y"⟧⟧] #[⟦a :: b⟧] #[⟦a⟧(x)] struct I9;
#[⟦unsafe(no_mangle)⟧] #[unsafe(⟦a = 1⟧)] struct I10;
⟦⟧ struct I11 { ⟦⟧ a: u8, ⟦pub⟧ b: u8 }
⟦pub⟧ enum I12 { A = |⟦x⟧: u8| 0 }
struct I13(Vec<⟦Vec < ⟦u8⟧ >⟧>);
struct I14<T>(T) where T: ⟦Fn() -> u8⟧;
struct I15(⟦⟧ ⟦u8⟧, ⟦pub⟧ ⟦u8⟧);
struct I16(&⟦'a⟧ mut ⟦u8⟧, ⟦'a⟧ + Tr);
