/// {0}
struct L<'a, 'b: 'a>(&'a &'b str) where 'b: 'a;
