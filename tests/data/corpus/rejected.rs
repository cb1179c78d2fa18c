// Parsed by rustc, then rejected after parsing: the derive still runs on these.
enum R1 { pub A, B(pub u8) }
struct R2<T>(T) where T = u8;
struct R3<T>(T) where T == u8;
struct R4<T>(T) where T: use<T>;
struct R5(impl Tr);
struct R6(_);
struct R7(Box<Tr>);
struct R8(safe fn());
struct R9(fn(&self), fn(mut x: u8), fn(self));
struct R10<T: Tr<method(u8): Send>>(T);
struct R11<'static>;
struct R12(impl);
struct R13(Box<dyn>);
union R14 {}
struct R15<const N: usize = super>;
struct R16<T>(T) where T: Copy, #[a];
struct R17(pub(in a) u8);
struct R18<T>(T) where Vec<T> = Vec<u8>, 'a: 'b;
