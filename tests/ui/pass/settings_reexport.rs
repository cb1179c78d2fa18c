// The derive reached under another name through a re-export, by path, and from macro_rules!
// macros that generate the types (the helper attributes come with the derive either way).
#![deny(warnings)]

mod errors {
    pub use quillmark::Display as Message;
}

use errors::Message;

/// via use {0}
#[derive(Message)]
struct ViaUse(u8);

#[derive(errors::Message)]
#[quillmark("via path {code:>3}")]
struct ViaPath {
    code: u8,
}

/// Failure
#[derive(crate::errors::Message)]
#[prefix_enum_doc_attributes]
enum ViaCrate {
    /// first
    First,
}

// Outer attributes go after the derive: a helper attribute must follow the derive that
// introduces it.
macro_rules! error_enum {
    ($(#[$outer:meta])* $name:ident {
        $($(#[$inner:meta])* $variant:ident $(($($field:ty),*))?),* $(,)?
    }) => {
        #[derive(Debug, $crate::errors::Message)]
        $(#[$outer])*
        pub enum $name {
            $($(#[$inner])* $variant $(($($field),*))?),*
        }
    };
}

error_enum! {
    /// I/O
    #[prefix_enum_doc_attributes]
    IoError {
        /// not found: {0}
        NotFound(&'static str),
        /// denied {0} {1:?}
        Denied(u32, char),
        /// closed
        Closed,
    }
}

macro_rules! message_struct {
    ($name:ident, $message:literal, $($field:ident: $ty:ty),*) => {
        #[derive(quillmark::Display)]
        #[quillmark($message)]
        struct $name {
            $($field: $ty),*
        }
    };
}

message_struct!(Generated, "generated {a} and {b}", a: u8, b: &'static str);

fn main() {
    println!("{}", ViaUse(1));
    println!("{}", ViaPath { code: 2 });
    println!("{}", ViaCrate::First);
    println!("{}", IoError::NotFound("x"));
    println!("{}", IoError::Denied(3, 'c'));
    println!("{:?}: {}", IoError::Closed, IoError::Closed);
    println!("{}", Generated { a: 4, b: "five" });
}
