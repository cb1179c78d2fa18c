/// {été} ✓
struct Unicode {
    été: u8,
}
