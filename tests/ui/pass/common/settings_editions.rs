// Error types as a library crate of any edition from 2018 on writes them; the including
// fixture sets the edition and the crate's lints. Fields named after keywords of some edition
// are written raw, the messages name them plainly.
use quillmark::Display;

/// Request {id} failed: {reason}
#[derive(Debug, Display)]
pub struct RequestError<'a> {
    id: u32,
    reason: &'a str,
}

impl std::error::Error for RequestError<'_> {}

/// Wrapped: {source}
#[derive(Debug, Display)]
pub struct Wrapped {
    source: Box<dyn std::error::Error>,
}

#[derive(Debug, Display)]
pub enum Keywords {
    /// async {async}, await {await}
    Futures { r#async: u8, r#await: u8 },
    /// dyn {dyn}, try {try:?}
    Objects { r#dyn: u8, r#try: Option<u8> },
    /// gen {gen}
    Gen { r#gen: u8 },
}

/// I/O
#[derive(Debug, Display)]
#[prefix_enum_doc_attributes]
pub enum IoError<E> {
    /// not found: {0}
    NotFound(E),
    /// closed
    Closed,
}

#[derive(Debug, Display)]
pub enum Never {}

fn main() {
    let reason = String::from("timeout");
    println!(
        "{}",
        RequestError {
            id: 7,
            reason: &reason
        }
    );
    println!(
        "{}",
        Wrapped {
            source: Box::new(RequestError {
                id: 8,
                reason: "inner"
            })
        }
    );
    println!(
        "{}",
        Keywords::Futures {
            r#async: 1,
            r#await: 2
        }
    );
    println!(
        "{}",
        Keywords::Objects {
            r#dyn: 3,
            r#try: Some(4)
        }
    );
    println!("{}", Keywords::Gen { r#gen: 5 });
    println!("{}", IoError::NotFound("config.toml"));
    println!("{}", IoError::<u8>::Closed);
    let never: Option<Never> = None;
    println!("{:?}", never);
}
