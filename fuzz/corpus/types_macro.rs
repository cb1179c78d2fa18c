/// {0}
struct Mac(m!(u8), std::m![x], m! { y });
