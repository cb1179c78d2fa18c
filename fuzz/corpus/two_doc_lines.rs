/// one
/// two
struct MultiLine;
