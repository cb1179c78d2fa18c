/// {{}} {{0}} }} {{
struct Braces;
