/// {x:w$} {x:.*} {0:>1$} {y:^+#010.3e}
struct Widths { x: f64, w: usize, y: f32 }
