#[doc = r"raw {0} \n stays"]
struct Raw(u8);
