// Field types: every form of the type grammar, and the boundaries around them.
struct T1(u8, (u8,), (u8, u16), (), ((u8)), [u8], [u8; 3], [u8; N + 1], [[u8; 2]; 3]);
struct T2(&u8, &'a u8, &mut u8, &'a mut u8, &&u8, &'a &'b u8, &pin, &pin mut u8, &pin const u8);
struct T3(*const u8, *mut u8, *const *mut u8);
struct T4(!, _, fn(), fn(u8) -> u8, fn(x: u8, _: u16), fn(u8,), unsafe fn(), extern "C" fn(u8, ...));
struct T5(unsafe extern "C" fn(u8, ...), extern fn(), unsafe extern fn(), for<'a> fn(&'a u8) -> &'a u8);
struct T6(fn() -> !, fn(#[cfg(all())] u8), extern r"C" fn(), fn(...), fn(u8, ..., u8), fn(x: u8, y: ...));
struct T7(safe fn(), fn(&self), fn(mut x: u8), fn(self), fn(&mut self), fn(self: Box<Self>));
struct T8(Vec<u8>, Vec<Vec<u8>>, Vec<Vec<Vec<u8>>>, HashMap<String, Vec<u8>>, a::b::C, ::a::B, crate::A, self::A, super::A, Self, $crate::A);
struct T9(a<b>::c<d>::e, Self::A<'a, T>::B, a::b(u8)::c, Fn(u8) -> u8::X, Vec::<u8>, Fn::(u8) -> u8);
struct T10(<T as Tr>::A, <T>::A, <T as Tr<A, B>>::C, <<T as Tr>::A as Tr>::B, <_>::A, <!>::A, <()>::A, <fn()>::A);
struct T11(<&u8>::A, <dyn Tr + Send>::A, <T + Send as Tr>::A, <T as Fn(u8)>::Output);
struct T12(Box<dyn Tr>, Box<dyn Tr + Send + 'static>, Box<dyn Fn(u8) -> u8 + Send>, Box<dyn for<'a> Fn(&'a u8)>);
struct T13(dyn Tr + Send, dyn Tr, impl Tr + Send, impl Fn() -> u8 + Send, dyn 'static + Tr);
struct T14(Tr + Send, Box<Tr + Send>, (Tr) + Send, (?Sized) + Send, for<'a> Tr<'a> + Send, 'a + Tr, Box<'a + 'b>);
struct T15(&?Sized, &dyn Tr, &impl Tr, &for<'a> Tr<'a>);
struct T16(m!(), m![a, b], m! { a, b }, a::m!(x), pattern_type!(u32 is 1..=9));
struct T17(A<1>, A<-1>, A<{ N + 1 }>, A<'x'>, A<true>, A<N>, A<_>, A<>, A<'a, T, 3, Item = u8>);
struct T18(A<fn() -> u8>, A<Fn() -> u8>, A<fn(A<B>) -> C<D>>, Vec<Vec<u8>>);
struct T19(dyn::Foo, dyn, dyn<T>, Box<dyn>, impl);
struct T20(Fn() -> u8 + Send, FnMut(&u8) -> &dyn Tr);
struct T21 { a: Box<dyn Fn() -> Vec<u8> + Send>, b: fn() -> Vec<Vec<u8>>, c: &'a dyn Fn(u8) }
struct T22(Tr(u8) -> u8, Copy(T), a::<b>, a::<b>::c);
struct T23(async::X, async, gen, safe, raw, union, auto, default);
