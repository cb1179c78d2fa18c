//! Error types with documentation attributes beside their messages, in the forms that build
//! both with and without `--cfg docsrs`.
//!
//! ```
//! use docsrs_fixture::{Refused, Timeout, Corrupt, FetchError};
//!
//! assert_eq!(Refused { host: "db".into() }.to_string(), "connection to db refused");
//! assert_eq!(Timeout { seconds: 3 }.to_string(), "timed out after 3 s");
//! assert_eq!(Corrupt { offset: 8 }.to_string(), "corrupt record\nat byte 8");
//! assert_eq!(FetchError::Status(503).to_string(), "fetch failed: status 503");
//! ```
#![cfg_attr(docsrs, feature(doc_cfg))]

use quillmark::Display;

/// connection to {host} refused
///
/// The message is the first line; `#[ignore_extra_doc_attributes]` leaves this paragraph, the
/// alias and the docs.rs-only `doc(cfg)` to the documentation.
#[cfg(feature = "net")]
#[cfg_attr(docsrs, doc(cfg(feature = "net")))]
#[derive(Debug, Display)]
#[ignore_extra_doc_attributes]
#[doc(alias = "ECONNREFUSED")]
pub struct Refused {
    pub host: String,
}

/// The server did not answer in time.
///
/// `#[quillmark]` holds the message, so every doc attribute is documentation.
#[cfg(feature = "net")]
#[derive(Debug, Display)]
#[quillmark("timed out after {seconds} s")]
#[cfg_attr(docsrs, doc(cfg(feature = "net")))]
#[doc(alias = "ETIMEDOUT")]
pub struct Timeout {
    pub seconds: u32,
}

#[cfg(feature = "net")]
/** corrupt record
 *  at byte {offset}
 */
#[derive(Debug, Display)]
#[ignore_extra_doc_attributes]
#[cfg_attr(docsrs, doc(cfg(feature = "net")))]
#[doc(alias = "EBADMSG")]
pub struct Corrupt {
    pub offset: u64,
}

#[cfg(feature = "net")]
/// fetch failed
#[derive(Debug, Display)]
#[ignore_extra_doc_attributes]
#[prefix_enum_doc_attributes]
#[cfg_attr(docsrs, doc(cfg(feature = "net")))]
pub enum FetchError {
    /// status {0}
    #[doc(alias = "HttpStatus")]
    Status(u16),
    #[doc(hidden)]
    #[quillmark("internal: {0}")]
    Internal(&'static str),
}

// The message alone and no `#[ignore_extra_doc_attributes]`: it builds as long as the
// comment is the only doc attribute, and `--cfg docsrs` adds a second.
#[cfg(naive_form)]
/// connection refused
#[derive(Debug, Display)]
#[cfg_attr(docsrs, doc(cfg(feature = "net")))]
pub struct NaiveRefused;

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn messages() {
        assert_eq!(Refused { host: "db".into() }.to_string(), "connection to db refused");
        assert_eq!(Timeout { seconds: 3 }.to_string(), "timed out after 3 s");
        assert_eq!(Corrupt { offset: 8 }.to_string(), "corrupt record\nat byte 8");
        assert_eq!(FetchError::Status(503).to_string(), "fetch failed: status 503");
        assert_eq!(FetchError::Internal("x").to_string(), "fetch failed: internal: x");
    }
}
