/// never printed
enum Empty {}
