// Discriminants and field defaults: the end rule for expressions.
enum X1 { A = 1, B = -1, C = 1 + 2 * 3, D = (1, 2).0, E = [1, 2][0], F = { 1 }, G = f(1, 2) }
enum X2 { A = <S<u8, u16> as Tr>::C, B = 1 + <T as Tr<A, B>>::X, C = return <T>::X, D = &<T>::X, E = if <T>::X { 1 } else { 2 } }
enum X3 { A = foo::<u8, u16>(), B = x.f::<A, B>(), C = S::<A, B> { x: 1 }, D = a::<B<C, D>> }
enum X4 { A = a < b, C = c > d }
enum X5 { A = 0 as Foo<A, B>, B = x as fn(A, B) -> C, C = x as Fn(A, B) -> C<D, E>, D = x as &'a Foo<A, B> }
enum X6 { A = x as <T as Tr<A, B>>::X, B = x as Foo<A, B> + 1, C = x as Foo<A, B> > y, D = x as u8 > y, E = x as u8 >> y, F = x as u8 | y }
enum X7 { A = |a, b| 0, B = |x: Foo<A, B>| 0, C = || -> Foo<A, B> { 0 }, D = |Foo::<A, B>(x)| 0, E = |<T as Tr<A, B>>::C| 0 }
enum X8 { A = |x| |y| x + y, B = move |x| x, C = async |a, b| 0, D = async move |a, b| 0, E = static || 1, F = const || 1 }
enum X9 { A = for<'a, 'b> |x: &'a u8, y: &'b u8| 0, B = |a @ (1 | 2)| 0, C = |box x| 0, D = |#[a] x, y| 0 }
enum X10 { A = if let | B = x { 1 } else { 2 }, B = while let | B = x {}, C = for | B in x {}, D = if x && let B = y { 1 } else { 0 } }
enum X11 { A = for x in a::<B, C>() {}, B = { let x = 1; x }, C = match x { _ => 1 }, D = 'a: loop { break 'a 1 }, E = while x {} }
enum X12 { A = .., B = ..=x, C = x.., D = x?, E = x.await?, F = &mut x, G = &raw const x, H = *x, I = !x, J = -x }
enum X13 { A = return 1, B = break, C = x = 1, D = x += 1, E = x.0.1, F = x.1e2, G = f(x)[0](y).z, H = const { 1 } + 1 }
enum X14 { A = unsafe { 1 } as u8, B = S { a: 1 } < S { a: 2 }, C = raw < b, D = c }
enum X15 { A = try { 1 }, B = gen { }, C = do yeet 1, D = yield 1, E = become f(), F = builtin # offset_of(S, a) }
enum X16 { A = #[a] 1, B = x.match {}, C = &pin const x, D = m!(a, b), E = format_args!("{}", 1) }
enum X17 { A = 'a' as u8, B = b'a', C = "s".len(), D = 1u8, E = 0x1_i64, F = 1.5e3f64 }
enum X18 { A = if let 1..=5 = x { 1 } else { 0 }, B = if let A::<B>= x { 1 } else { 0 }, C = x == y, D = |x: u8, | x }
enum X19 { A = break 'a <T>::X, B = 'a: { 1 }, C = |x: dyn A + B| 0, D = |x: fn() -> u8| 0 }
struct X20 { a: u8 = |a, b| a, b: u8 = foo::<A, B>(), c: u8 = x as Foo<A, B> > y }
struct X21(#[a] u8 = 1 as u8, u16 = <T>::X);
enum X22 { A = x as u8 as u16, B = x as *const u8, C = x as [u8; 2], D = x as _ }
// Every operator in every expression position. A multi-char operator arrives as single
// puncts, all but the last joint, so `<<` must not leave a `<` that reads as the start of
// `<T as Tr>::X`, and `||` must not leave a `|` that reads as the start of a closure. Each
// operator is written spaced and joint.
// Discriminants.
#[repr(u8)] enum Look { /** start */ Start = 1 << 0, /** end */ End = 1 << 1 }
enum O1 { A = if cfg!(unix) || cfg!(windows) { 1 } else { 2 }, B = a || b, C = a||b, D = a && b, E = a&&b, F = a || !b }
enum O2 { A = 1 << 2, B = 1<<2, C = 8 >> 1, D = 8>>1, E = a < b, F = a<b, G = a > b, H = a>b, I = 1 << 2 << 3 }
enum O3 { A = a <= b, B = a<=b, C = a >= b, D = a>=b, E = a == b, F = a==b, G = a != b, H = a!=b }
enum O4 { A = x <<= 1, B = x<<=1, C = x >>= 1, D = x>>=1, E = x += 1, F = x-=1, G = x *= 1, H = x/=1, I = x %= 1, J = x^=1, K = x &= 1, L = x&=1, M = x |= 1, N = x|=1 }
enum O5 { A = a | b, B = a|b, C = a ^ b, D = a & b, E = a % b, F = a..b, G = a..=b, H = ..b, I = a.., J = ..=b, K = .., L = a..<T>::X }
enum O6 { A = x as Foo<u8>, B = (y as usize) < 3, C = x as Foo<u8> < 3, D = x as u8>>1, E = x as u8>=1, F = x as u8 || y, G = x as Foo<u8> << 1 }
enum O7 { A = size_of::<u8>(), B = size_of::<u8>() << 1, C = A < B, D = A<B, E = A::B < C::D, F = 1 << size_of::<u8>(), G = f::<{ 1 << 2 }>() }
enum O8 { A = 1 << <T>::X, B = 1 <<<T>::X, C = 1 < <T>::X, D = a || <T>::X, E = a <= <T>::X, F = x <<= <T>::X }
enum O9 { A = |x| x + 1, B = || 1, C = move || 1, D = |x| x << 1, E = |x| x || y, F = || || 1, G = |x: u8| -> u8 { x << 1 }, H = |a||b| a }
enum O10 { A = a | |x| x, B = a || |x| x, C = a|||x|x, D = a || || 1, E = |x| x as u8 || x < 1 }
enum O11 { A = 'a: { break 'a 1 << 2 }, B = if a << 1 < b { 1 } else { 2 }, C = match x { 1 => 2, _ => 3 } << 1, D = loop { break 1 } >> 1, E = while let Some(x) = y << 1 {} }
enum O12 { A = if let Some(x) = a << 1 | b { 1 } else { 2 }, B = if let A::<B>=x {}, C = for x in 0..a << 1 {}, D = if a && let B = c << 1 {} }
// Array lengths.
struct L1([u8; 1 << 2], [u8; 1<<2], [u8; 8 >> 1], [u8; (1 < 2) as usize], [u8; (a<=b) as usize], [u8; (a >= b) as usize], [u8; (a == b) as usize], [u8; (a!=b) as usize]);
struct L2 { a: [u8; if a || b { 1 } else { 2 }], b: [u8; (a&&b) as usize], c: [u8; a | b], d: [u8; match x { 1 => 2, _ => 3 }], e: [u8; (|x: usize| -> usize { x })(1)], f: [u8; (|| 1)()], g: [u8; (move || 1)()], h: [u8; 'a: { break 'a 1 }] }
struct L3([u8; size_of::<u8>()], [u8; x as Foo<u8>], [u8; (y as usize) < 3], [u8; A < B], [u8; (0..3).len()], [u8; (0..=3).len()], [u8; loop { break 1 }], [u8; { let mut x = 1; x <<= 1; x >>= 1; x |= 1; while let Some(y) = z { x += y } x }]);
struct L4<T = [u8; 1 << 2]>(T) where [u8; a || b]: Copy;
// Const generic arguments and const parameter defaults.
struct C1(A<{ 1 << 2 }>, A<{ 1<<2 }>, A<{ 8 >> 1 }>, A<{ a < b }>, A<{ a<=b }>, A<{ a >= b }>, A<{ a == b }>, A<{ a != b }>, A<{ a || b }>, A<{ a&&b }>, A<{ a | b }>);
struct C2(A<{ x <<= 1 }>, A<{ x >>= 1 }>, A<{ x += 1 }>, A<{ |x| x + 1 }>, A<{ || 1 }>, A<{ move || 1 }>, A<{ |x: u8| -> u8 { x } }>, A<{ match x { 1 => 2, _ => 3 } }>, A<{ 'a: { break 'a 1 } }>, A<{ if a { 1 } else { 2 } }>, A<{ loop { break 1 } }>, A<{ while let Some(x) = y {} }>);
struct C3(A<{ size_of::<u8>() }>, A<{ x as Foo<u8> }>, A<{ (y as usize) < 3 }>, A<{ A < B }>, A<{ 0..3 }>, A<{ 0..=3 }>, A<{ ..3 }>, A<{ 1 << <T>::X }>);
struct C4<const A: usize = { 1 << 2 }, const B: usize = { 1<<2 }, const C: bool = { a < b }, const D: bool = { a || b }, const E: bool = { a<=b }, const F: usize = { x as Foo<u8> }, const G: usize = { size_of::<u8>() }>;
struct C5<const A: usize = { match x { 1 => 2, _ => 3 } }, const B: usize = { (|x| x + 1)(1) }, const C: usize = { 'a: { break 'a 1 } }, const D: bool = { A < B }>;
struct C6<T = A<{ 1 << 2 }>>(T) where A<{ a || b }>: Tr, T: Tr<{ x >> 1 }>;
// Default field values.
struct F1 { a: u8 = 1 << 2, b: u8 = 1<<2, c: u8 = 8 >> 1, d: bool = a < b, e: bool = a<=b, f: bool = a >= b, g: bool = a == b, h: bool = a != b, i: bool = a || b, j: bool = a&&b, k: u8 = a | b }
struct F2 { a: () = x <<= 1, b: () = x>>=1, c: () = x |= 1, d: R = 0..3, e: R = 0..=3, f: F = |x| x + 1, g: F = || 1, h: F = move || 1, i: F = |x: u8| -> u8 { x }, j: u8 = match x { 1 => 2, _ => 3 } }
struct F3 { a: u8 = size_of::<u8>(), b: u8 = x as Foo<u8>, c: bool = (y as usize) < 3, d: bool = A < B, e: u8 = 'a: { break 'a 1 }, f: u8 = if a || b { 1 } else { 2 }, g: u8 = loop { break 1 }, h: () = while let Some(x) = y {}, i: u8 = 1 << <T>::X }
enum F4 { A { a: u8 = 1 << 2, b: bool = a || b, c: F = || 1 }, B(u8 = 1 << 2, bool = a || b) }
struct F5(u8 = 1 << 2, bool = a || b, () = x <<= 1, F = |x| x || y);
// Attribute values.
#[a = 1 << 2] #[a = 1<<2] #[a = 8 >> 1] #[a = a < b] #[a = a <= b] #[a = a>=b] #[a = a == b] #[a = a != b] #[a = a || b] #[a = a&&b] #[a = a | b] struct T1;
#[a = x <<= 1] #[a = x>>=1] #[a = x |= 1] #[a = 0..3] #[a = ..=3] #[a = |x| x + 1] #[a = || 1] #[a = move || 1] #[a = |x: u8| -> u8 { x }] #[a = match x { 1 => 2, _ => 3 }] struct T2;
#[a = size_of::<u8>()] #[a = x as Foo<u8>] #[a = (y as usize) < 3] #[a = A < B] #[a = 'a: { break 'a 1 }] #[a = if a || b { 1 } else { 2 }] #[a = loop { break 1 }] #[a = while let Some(x) = y {}] #[a = 1 <<<T>::X] struct T3;
struct T4 { #[a = 1 << 2] a: u8, #[doc = a || b] b: u8 }
enum T5 { #[a = 1 << 2] A, #[a = a || b] B = 1 << 2, C(#[a = x <<= 1] u8) }
