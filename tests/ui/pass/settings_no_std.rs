// A `#![no_std]` crate: the generated code may use `core` only. `std` is linked under another
// name just to run `main` and print, so a stray `::std` path in the expansion fails to resolve.
#![no_std]
#![deny(warnings)]

extern crate std as host;

use core::fmt::{self, Write};
use quillmark::Display;

/// Sensor {id} read {value:.1} (limit {limit:>5})
#[derive(Display)]
struct OutOfRange {
    id: u8,
    value: f32,
    limit: i16,
}

/// Bus
#[derive(Display)]
#[prefix_enum_doc_attributes]
enum BusError<T> {
    /// timeout after {0} ms
    Timeout(T),
    /// nack from {addr:#04x}
    Nack { addr: u8 },
}

#[derive(Display)]
#[quillmark("{0:?} is busy")]
struct Busy(&'static str);

#[derive(Display)]
enum Never {}

/// A fixed buffer, as firmware without an allocator formats into.
struct Buffer {
    bytes: [u8; 128],
    len: usize,
}

impl Write for Buffer {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let end = self.len + s.len();
        self.bytes
            .get_mut(self.len..end)
            .ok_or(fmt::Error)?
            .copy_from_slice(s.as_bytes());
        self.len = end;
        Ok(())
    }
}

fn show(message: &dyn fmt::Display) {
    let mut buffer = Buffer {
        bytes: [0; 128],
        len: 0,
    };
    write!(buffer, "{}", message).unwrap();
    host::println!(
        "{}",
        core::str::from_utf8(&buffer.bytes[..buffer.len]).unwrap()
    );
}

fn main() {
    show(&OutOfRange {
        id: 3,
        value: 41.26,
        limit: -40,
    });
    show(&BusError::Timeout(250u16));
    show(&BusError::<u16>::Nack { addr: 0x3c });
    show(&Busy("spi0"));
    let never: Option<Never> = None;
    assert!(never.is_none());
}
