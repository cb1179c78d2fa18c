// edition: 2015
// A 2015 crate as one was written then: the derive imported with #[macro_use], bare trait
// objects, the later editions' keywords as plain field names, and no `extern crate core`
// (the generated `::core` paths resolve without it; `unused` would reject an unused one).
#![deny(
    warnings,
    future_incompatible,
    nonstandard_style,
    unused,
    unused_qualifications
)]
#![forbid(unsafe_code)]
#![allow(bare_trait_objects)]

#[macro_use]
extern crate quillmark;

use std::error::Error;

/// Request {id} failed: {reason}
#[derive(Debug, Display)]
pub struct RequestError<'a> {
    id: u32,
    reason: &'a str,
}

impl<'a> Error for RequestError<'a> {}

/// Wrapped: {source}
#[derive(Debug, Display)]
pub struct Wrapped {
    source: Box<Error>,
}

#[derive(Debug, Display)]
pub enum Keywords {
    /// async {async}, await {await}
    Futures { async: u8, await: u8 },
    /// dyn {dyn}, try {try:?}
    Objects { dyn: u8, try: Option<u8> },
    /// gen {gen}
    Gen { gen: u8 },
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
    println!("{}", Keywords::Futures { async: 1, await: 2 });
    println!(
        "{}",
        Keywords::Objects {
            dyn: 3,
            try: Some(4)
        }
    );
    println!("{}", Keywords::Gen { gen: 5 });
    println!("{}", IoError::NotFound("config.toml"));
    println!("{}", IoError::<u8>::Closed);
    let never: Option<Never> = None;
    println!("{:?}", never);
}
