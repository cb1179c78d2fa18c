// Generic parameters, bounds and where clauses.
struct G1<>;
struct G2<'a, 'b: 'a, 'c:, 'd: 'a + 'b, 'e: 'a +>(&'a u8);
struct G3<T, U: Copy, V: ?Sized, W: Copy + Clone + 'static, X: , Y: Copy +>(T);
struct G4<T = u8, U: Copy = Vec<u8>, V = Vec<Vec<u8>>>(T);
struct G5<T: Tr<A>=u8>(T);
struct G6<T: Iterator<Item = u8>, U: Iterator<Item: Copy>, V: Tr<Assoc<'a> = u8, B<u8>: Copy>>(T);
struct G7<const N: usize, const M: u8 = 3, const K: i8 = -3, const L: i8 = - 3, const B: bool = true>;
struct G8<const N: usize = { 1 + 2 }, const M: usize = M, const R: usize = r#M, const S: usize = Self>;
struct G9<const C: char = 'x', const D: &'static [u8] = b"x", const F: f64 = -1.5, const T: bool = -true>;
struct G10<T, 'a, const N: usize>(T);
struct G11<T: Fn() -> u8 + Copy>(T);
struct G12<T: Fn(u8, u16) -> Vec<u8>, U: FnMut(&u8) -> bool + 'static>(T);
struct G13<T: for<'a> Fn(&'a u8) -> &'a u8>(T);
struct G14<T: (?Sized), U: (for<'a> Tr<'a>) + Copy>(T);
struct G15<T: use<'a, T, Self>>(T);
struct G16<T: ::std::fmt::Debug + std::clone::Clone + self::Tr + super::Tr + crate::Tr + $crate::Tr>(T);
struct G17<T: Tr<u8>::Assoc>(T);
struct G18<T: Fn::(u8)>(T);
struct G19<'static, '_>;
struct W1<T>(T) where T: Copy, ;
struct W2<T>(T) where T:, T: 'static +, T: Copy + ;
struct W3<'a, T>(T) where 'a: 'static, 'a:, 'static + Send: Copy, T: 'a;
struct W4<T>(T) where for<'a> T: Fn(&'a u8), for<'a> fn(&'a u8): Copy;
struct W5<T>(T) where for<'a> T: for<'b> Fn(&'a u8, &'b u8);
struct W6<T: Iterator>(T) where <T as Iterator>::Item: Copy, T::Item: Clone, Self: Sized;
struct W7<T>(T) where [T; 2]: Copy, (): Copy, (T, T): Copy, fn(): Copy, dyn Fn(): Copy;
struct W8<'a, T>(T) where &'a T: Copy, *const T: Copy, &'a mut [T]: Send, impl Tr: Copy;
struct W9<T>(T) where Vec<Vec<T>>: Copy, Vec<Vec<T>>:Copy;
struct W10<T> where T: Fn() -> u8 { t: T }
struct W11<T> where T: Fn() -> u8, { t: T }
enum W12<T> where T: Iterator<Item = Vec<u8>> { A(T) }
struct W13<T>(T) where T: Tr<N = { 3 }>, T: Copy + Clone + ?Sized;
struct W14<T>(T) where T: Copy, #[cfg(all())] T: Clone,;
