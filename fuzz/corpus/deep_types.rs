/// {0:?}
struct Deep(Box<Box<Box<Box<Option<Vec<[((u8,),); 1]>>>>>>, &&&&u8);
