/// {inner}
struct Wrap<T> where T: std::fmt::Display { inner: T }
