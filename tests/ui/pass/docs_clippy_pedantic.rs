// driver: clippy
// rustc-flags: -W clippy::pedantic
// The two fixes that the README and the crate docs give for `clippy::doc_markdown` (pedantic),
// which asks for backticks around a `{snake_case}` placeholder and so would break the
// message: the lint allowed on the type (an enum's allow covers its variants), or the message
// in `#[quillmark]`, leaving the doc comment free to use backticks. Under `-D warnings`, any
// pedantic lint on these comments or on the expansion fails the fixture.
use quillmark::Display;

/// Could not open {file_path}: {reason}
#[derive(Debug, Display)]
#[allow(clippy::doc_markdown)]
pub struct OpenError {
    file_path: String,
    reason: &'static str,
}

/// Raised when `file_path` cannot be read after `retry_count` tries.
#[derive(Debug, Display)]
#[quillmark("could not read {file_path} after {retry_count} tries")]
pub struct ReadError {
    file_path: String,
    retry_count: u32,
}

/// Invalid settings
#[derive(Debug, Display)]
#[allow(clippy::doc_markdown)]
#[prefix_enum_doc_attributes]
pub enum SettingsError {
    /// missing {setting_name}
    Missing { setting_name: &'static str },
    /// {given_value} exceeds {max_value}
    TooLarge { given_value: u64, max_value: u64 },
}

fn main() {
    let open = OpenError {
        file_path: "settings.toml".into(),
        reason: "permission denied",
    };
    let read = ReadError {
        file_path: "data.bin".into(),
        retry_count: 3,
    };
    let missing = SettingsError::Missing {
        setting_name: "port",
    };
    let too_large = SettingsError::TooLarge {
        given_value: 70_000,
        max_value: 65_535,
    };
    println!("{open}\n{read}\n{missing}\n{too_large}");
}
