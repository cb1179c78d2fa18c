/// {self:?} {Self}
struct SelfRef;
