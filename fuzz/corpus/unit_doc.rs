/// Connection lost
struct Unit;
