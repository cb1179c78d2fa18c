/**
 * Block comment, first line.
 *   Second line with {n}.
 */
struct Block {
    n: i32,
}
