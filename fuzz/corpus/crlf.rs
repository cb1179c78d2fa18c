/// line one
/// line two
struct Crlf;
