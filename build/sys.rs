//! The script's surroundings: variables, files, commands, and ending the build with a message.
//! Nothing here is dropped (see main.rs).

use super::jobserver::give_back;
use super::text::{buffer, cat, formatted, leak};
use super::Str;
use std::env;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Command, Output};

/// A variable's value, if it is set and Unicode.
pub fn env_var(name: &str) -> Option<Str> {
    match env::var(name) {
        Ok(value) => Some(leak(value)),
        Err(e) => {
            std::mem::forget(e);
            None
        }
    }
}

pub fn cargo_var(name: &str) -> Str {
    match env_var(name) {
        Some(value) => value,
        None => fail(&["quillmark: cargo did not set ", name]),
    }
}

/// A command that is never dropped: the script exits soon after, and a `Command` that may be
/// dropped adds its destructor (an environment map's) and a landing pad for it to every call
/// made while it is alive.
pub fn command(words: &[Str]) -> ManuallyDrop<Command> {
    let mut command = ManuallyDrop::new(Command::new(words[0]));
    add_args(&mut command, &words[1..]);
    command
}

/// Adds `args` to `command`, one call for all of them: cheaper to compile than an `arg` each.
pub fn add_args(command: &mut Command, args: &[Str]) {
    for arg in args {
        command.arg(*arg);
    }
}

/// What a tool printed, on stdout then stderr.
pub fn output_text(out: &Output) -> Str {
    let text = buffer();
    text.push_str(&ManuallyDrop::new(String::from_utf8_lossy(&out.stdout)));
    text.push_str(&ManuallyDrop::new(String::from_utf8_lossy(&out.stderr)));
    text
}

/// Whether a file or directory is at `path`.
pub fn exists(path: &str) -> bool {
    ManuallyDrop::new(fs::metadata(path)).is_ok()
}

/// Whether the file at `path` reads as `contents`.
pub fn holds(path: &str, contents: &str) -> bool {
    match &*ManuallyDrop::new(fs::read_to_string(path)) {
        Ok(old) => old == contents,
        Err(_) => false,
    }
}

pub fn write_file(path: &str, contents: &str) {
    if holds(path, contents) {
        return;
    }
    if let Err(e) = &*ManuallyDrop::new(fs::write(path, contents)) {
        fail(&["quillmark: cannot write ", path, ": ", io_text(e)]);
    }
}

/// An I/O error's message.
pub fn io_text(e: &io::Error) -> Str {
    formatted(format_args!("{e}"))
}

/// A path as the messages show it.
pub fn shown(path: &Path) -> Str {
    formatted(format_args!("{}", path.display()))
}

/// Ends the build with the message that `pieces` make up.
pub fn fail(pieces: &[&str]) -> ! {
    give_back(usize::MAX);
    eprintln!("error: {}", cat(pieces));
    std::process::exit(1);
}
