// Item shapes and where-clause placement. One definition per item.
struct Unit;
struct Tuple(u8, u16);
struct Named { a: u8, b: u16 }
struct Empty {}
struct EmptyTuple();
enum EmptyEnum {}
union U { a: u8, b: u16 }
union Zero {}
pub struct P;
struct G<T>(T) where T: Copy;
struct H<T> where T: Copy { a: T }
struct W<T> where T: Copy;
struct CopyCall<T> where T: Copy (T);
struct EmptyWhereUnit<T> where;
struct EmptyWhereBrace<T> where {}
struct EmptyWhereTuple<T>() where;
struct TrailingComma(u8,);
struct Generic<T,>(T);
enum E<T> where T: Clone { A(T), B }
union V<T: Copy> where T: Clone { t: T }
union union { union: u8 }
struct auto { default: u8, safe: u8, raw: u8, macro_rules: u8, union: u8, pin: u8, yeet: u8 }
struct r#type { r#struct: u8 }
struct Edition { async: u8, await: u8, dyn: u8, try: u8, gen: u8 }
struct Trailing { a: u8, }
enum Trailing2 { A, B, }
