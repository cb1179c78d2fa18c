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
