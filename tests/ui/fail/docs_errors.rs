// Mistakes in a message that rustc reports on the expansion, as the crate docs describe them:
// each error points at the message, a bounded parameter gets no Display bound, `{0:?}` adds no
// Debug bound, and a struct without a message gets no impl at all.
use quillmark::Display;

struct Opaque;

/// value {0}
#[derive(Display)]
struct FieldNotDisplay(Opaque);

/// debug {0:?}
#[derive(Display)]
struct FieldNotDebug(Opaque);

/// bounded {0}
#[derive(Display)]
struct BoundedParam<T: Clone>(T);

/// unbounded debug {0:?}
#[derive(Display)]
struct UnboundedParamDebug<T>(T);

/// anonymous {} placeholder
#[derive(Display)]
struct AnonymousPlaceholder(u8);

/// unclosed {0
#[derive(Display)]
struct Unclosed(u8);

/// named {name} in a tuple struct
#[derive(Display)]
struct NamedInTuple(u8);

#[derive(Display)]
struct NoMessage;

fn main() {
    let _ = NoMessage.to_string();
}
