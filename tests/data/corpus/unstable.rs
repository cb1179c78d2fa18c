// Syntax rustc parses behind a feature gate, or parses and rejects later.
struct U1<T>(T) where #[cfg(all())] T: Copy;
// A predicate that cfg turns off leaves its comma behind in what the derive is given.
struct U1a<T>(T) where #[cfg(any())] T: Clone, T: Copy;
struct U1b<T>(T) where T: Copy, #[cfg(any())] T: Clone, T: Send;
struct U1c<T>(T) where #[cfg(any())] T: Clone,;
struct U1d<'a, T>(&'a T) where #[cfg(any())] 'a: 'a, T: Copy;
struct U2 { a: u8 = 1 }
enum U3 { A { a: u8 = 1, b: u8 } }
struct U4(u8 = 1);
struct U5 { unsafe a: u8 }
struct U6<T: ~const Tr>(T);
struct U7<T: const Tr>(T);
struct U8<T: [const] Tr>(T);
struct U9<T: const async Tr>(T);
struct U10<T: async Fn()>(T);
struct U11<T: !Send>(T);
struct U12<T: for<U> Tr<U>>(T);
struct U13<T: Tr<N = 3>>(T);
struct U14(A<const { 1 }>);
struct U15<const N: usize = const { 1 }>;
struct U16<T: Tr<method(..): Send>>(T);
struct U17(T::method(..));
struct U18<T: Copy(T)>(T);
struct U19<T: Fn<(u8,)>>(T);
struct U20(unsafe<'a> &'a u8);
struct U21(&pin mut u8, &pin const u8);
struct U22(!);
struct U23(gen fn());
struct U24(pattern_type!(u32 is 1..=9));
enum U25 { A = for<'a> |x: &'a u8| 0 }
enum U26 { A = const || 1 }
enum U27 { A = static || 1 }
enum U28 { A = try { 1 } }
enum U29 { A = gen { } }
enum U30 { A = do yeet 1 }
enum U31 { A = yield 1 }
enum U32 { A = become f() }
enum U33 { A = builtin # offset_of(S, a) }
enum U34 { A = #[a] 1 }
enum U35 { A = x.match {} }
enum U36 { A = &pin const x }
enum U37 { A = |box x| 0 }
struct U38(const Tr);
struct U39<T: for<const N: usize> Tr, U: for<'a: 'b> Tr<'a>>(T);
struct U40<T: Tr<N = {3}>, U: Tr<N = -3>, V: Tr<A<B = C> = D>>(T);
struct U41<T: Tr<method(): Send>, U: Tr<method(u8): Send>>(T);
struct U42(<T as Tr>::method(..));
