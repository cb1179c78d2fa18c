/// {missing} {7}
struct Unknown { present: u8 }
