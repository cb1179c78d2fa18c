// Outer attributes: forms, paths, unsafe, doc comments and positions.
#[a] struct A1;
#[a::b] struct A2;
#[::a::b] struct A3;
#[self::a] #[super::a] #[crate::a] #[Self::a] #[$crate::a] struct A4;
#[r#struct] #[r#doc = "x"] struct A5;
#[a(x, y)] #[a[x]] #[a{x}] #[a()] struct A6;
#[doc = "x"] #[doc = r#"raw "x""#] #[doc = concat!("a", "b")] struct A7;
#[doc = 1 + 2] #[a = || 0] #[a = 1 = 2] #[a = |x, y| x] #[a = f::<A, B>()] struct A8;
#[unsafe(no_mangle)] #[unsafe(export_name = "x")] #[unsafe(a(b))] struct A9;
#[safe(x)] struct A10;
/// Line "quoted" 'single'
/** block
 *  second */
struct A11;
///
struct A12;
#[derive(Debug)] #[cfg_attr(all(), derive(Clone))] pub(crate) struct A13 { #[a] pub x: u8, #[b] #[c] y: u8 }
struct A14(#[a] u8, #[b] pub u16);
enum A15 { #[a] A, /// doc
 B(#[x] u8), #[c] C { #[d] c: u8 } = 3 }
struct A16<#[cfg(all())] T, #[a] 'a, #[b] const N: u8>(&'a T);
struct A17<T>(T) where #[cfg(all())] T: Copy;
struct A18<T>(T) where /** doc */ T: Copy;
struct A19<'a, T>(&'a T) where #[a] 'a: 'static, #[b] T: 'a;
