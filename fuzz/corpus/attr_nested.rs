/// {x}
struct Nested {
    #[helper((((x)))), y = [1, 2], z { w }]
    x: u8,
}
