//! Job slots from cargo's jobserver, which `CARGO_MAKEFLAGS` names. The script runs in one
//! slot of its own; each slot more that is free right now lets one more unit compile beside
//! it. Slots are taken without waiting: in a tree where other crates compile beside the core,
//! none is free and the core is one unit, which costs the least CPU. A jobserver that cannot
//! be used (descriptors closed, not a pipe, text not understood) gives no slots. Every slot
//! goes back as the compiles finish, and all of them when the build fails (`fail`).
//!
//! On Unix the jobserver is a pipe whose descriptors the script inherits (`R,W`), or a named
//! pipe (`fifo:PATH`, GNU make 4.4 and later); a slot is a byte read from it, given back by
//! writing the same byte. On Windows it is a named semaphore.

use super::text::words;
use super::Str;

/// Where cargo's jobserver is, as `CARGO_MAKEFLAGS` (in `MAKEFLAGS`' form) names it: the
/// value of its last `--jobserver-auth=`, else of its last `--jobserver-fds=` (the older
/// name); empty if it names none. On Unix `R,W`, a pipe's read and write descriptors, or
/// `fifo:PATH`, a named pipe; on Windows a semaphore's name.
pub fn auth(makeflags: Str) -> Str {
    let mut value = "";
    let mut older = "";
    for word in words(makeflags).iter() {
        if let Some(rest) = word.strip_prefix("--jobserver-auth=") {
            value = rest;
        } else if let Some(rest) = word.strip_prefix("--jobserver-fds=") {
            older = rest;
        }
    }
    if value.is_empty() {
        older
    } else {
        value
    }
}

/// The slots this script holds beyond its own: where they go back (a descriptor or a handle)
/// and the bytes read for them, in order (on Windows, where a slot has none, a 0 each). Plain
/// data in a static, so that `fail` can give them back too: the generic code of a boxed or
/// locked value would cost this script's compile more than the rest of this file.
struct Held {
    server: isize,
    count: usize,
    tokens: [u8; MOST],
}

/// The most slots taken: more than the core has sources.
const MOST: usize = 64;

static mut HELD: Held = Held {
    server: -1,
    count: 0,
    tokens: [0; MOST],
};

/// Takes up to `wanted` free slots from the jobserver that `makeflags` names, without
/// waiting; returns how many it took.
pub fn take(makeflags: Option<Str>, wanted: usize) -> usize {
    let wanted = if wanted > MOST { MOST } else { wanted };
    // SAFETY: the script runs on one thread, and HELD is only used here and in `give_back`.
    let held = unsafe { &mut *std::ptr::addr_of_mut!(HELD) };
    if let Some(makeflags) = makeflags {
        if wanted > 0 && held.count == 0 {
            let tokens = &mut held.tokens[..wanted];
            held.count = os::take(auth(makeflags), tokens, &mut held.server);
        }
    }
    held.count
}

/// Gives back up to `count` of the slots `take` took, the last taken first.
pub fn give_back(count: usize) {
    // SAFETY: as in `take`.
    let held = unsafe { &mut *std::ptr::addr_of_mut!(HELD) };
    let keep = held.count.saturating_sub(count);
    if keep < held.count {
        os::give_back(held.server, &held.tokens[keep..held.count]);
        held.count = keep;
    }
}

#[cfg(unix)]
mod os {
    use super::super::text::{cat, parts};
    use super::super::Str;
    use std::fs;
    use std::mem::ManuallyDrop;
    use std::os::unix::fs::FileTypeExt;

    extern "C" {
        fn open(path: *const u8, flags: i32, ...) -> i32;
        fn fcntl(fd: i32, cmd: i32, ...) -> i32;
        fn read(fd: i32, buffer: *mut u8, count: usize) -> isize;
        fn write(fd: i32, buffer: *const u8, count: usize) -> isize;
    }

    // The same values on Linux, Apple's systems, the BSDs and illumos.
    const O_RDONLY: i32 = 0;
    const O_WRONLY: i32 = 1;
    const F_GETFL: i32 = 3;
    const F_SETFL: i32 = 4;
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(target_arch = "mips", target_arch = "mips64")
    ))]
    const O_NONBLOCK: i32 = 0o200;
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(target_arch = "sparc", target_arch = "sparc64")
    ))]
    const O_NONBLOCK: i32 = 0o40000;
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        not(any(
            target_arch = "mips",
            target_arch = "mips64",
            target_arch = "sparc",
            target_arch = "sparc64"
        ))
    ))]
    const O_NONBLOCK: i32 = 0o4000;
    #[cfg(any(target_os = "solaris", target_os = "illumos"))]
    const O_NONBLOCK: i32 = 0x80;
    #[cfg(not(any(
        target_os = "linux",
        target_os = "android",
        target_os = "solaris",
        target_os = "illumos"
    )))]
    const O_NONBLOCK: i32 = 0x4;

    /// Reads up to `tokens.len()` free slots' bytes into `tokens`, and the descriptor to
    /// write them back to into `server`; returns how many it read.
    pub fn take(auth: Str, tokens: &mut [u8], server: &mut isize) -> usize {
        let fds = parts(auth, b',');
        let (read_path, write_path, flags) = if let Some(path) = auth.strip_prefix("fifo:") {
            // Without O_NONBLOCK, opening a named pipe waits for the other end.
            (path, path, O_NONBLOCK)
        } else if fds.len() == 2
            && fds[0].parse::<usize>().is_ok()
            && fds[1].parse::<usize>().is_ok()
        {
            // Opened anew through /dev/fd: on Linux a description of the pipe of our own
            // (elsewhere the same one as the descriptor's).
            (cat(&["/dev/fd/", fds[0]]), cat(&["/dev/fd/", fds[1]]), 0)
        } else {
            return 0;
        };
        let reader = open_pipe(read_path, O_RDONLY | flags);
        let writer = open_pipe(write_path, O_WRONLY | flags);
        if reader < 0 || writer < 0 {
            return 0;
        }
        // SAFETY (each call below): descriptors the script holds open, and `tokens`' bytes.
        let flags = unsafe { fcntl(reader, F_GETFL) };
        // A read that waits would stall the build until some other job ends: the read never
        // waits. Where the description is shared with cargo and blocking, it is non-blocking
        // only for this one read, which takes every free byte up to `tokens.len()`.
        let blocking = flags & O_NONBLOCK == 0;
        if flags == -1 || blocking && unsafe { fcntl(reader, F_SETFL, flags | O_NONBLOCK) } == -1 {
            return 0;
        }
        let count = unsafe { read(reader, tokens.as_mut_ptr(), tokens.len()) };
        if blocking {
            unsafe { fcntl(reader, F_SETFL, flags) };
        }
        *server = writer as isize;
        // Nothing free (EAGAIN), a signal, or the end of the pipe: no slots.
        if count > 0 {
            count as usize
        } else {
            0
        }
    }

    pub fn give_back(server: isize, tokens: &[u8]) {
        // A pipe takes this few bytes at once without waiting; if the jobserver is gone, so
        // is the build.
        // SAFETY: the descriptor `take` opened, and `tokens`' bytes.
        unsafe { write(server as i32, tokens.as_ptr(), tokens.len()) };
    }

    /// A descriptor of the pipe at `path`, opened with `flags` and left open; -1 if it is no
    /// pipe or cannot be opened.
    fn open_pipe(path: Str, flags: i32) -> i32 {
        match &*ManuallyDrop::new(fs::metadata(path)) {
            Ok(meta) if meta.file_type().is_fifo() => {}
            _ => return -1,
        }
        // SAFETY: a NUL-terminated path.
        unsafe { open(cat(&[path, "\0"]).as_ptr(), flags) }
    }
}

#[cfg(windows)]
mod os {
    use super::super::text::cat;
    use super::super::Str;

    const SYNCHRONIZE: u32 = 0x0010_0000;
    const SEMAPHORE_MODIFY_STATE: u32 = 0x0002;
    const WAIT_OBJECT_0: u32 = 0;

    extern "system" {
        fn OpenSemaphoreA(access: u32, inherit: i32, name: *const u8) -> isize;
        fn WaitForSingleObject(handle: isize, milliseconds: u32) -> u32;
        fn ReleaseSemaphore(handle: isize, count: i32, previous: *mut i32) -> i32;
    }

    /// Takes up to `tokens.len()` free slots from the semaphore, its handle into `server`
    /// (left open); returns how many it took.
    pub fn take(name: Str, tokens: &mut [u8], server: &mut isize) -> usize {
        if name.is_empty() {
            return 0;
        }
        let name = cat(&[name, "\0"]);
        // SAFETY (each call below): `name` ends in a NUL; the handle is the one just opened,
        // and a wait of 0 ms never waits.
        let semaphore =
            unsafe { OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, 0, name.as_ptr()) };
        if semaphore == 0 {
            return 0;
        }
        *server = semaphore;
        let mut count = 0;
        while count < tokens.len() && unsafe { WaitForSingleObject(semaphore, 0) } == WAIT_OBJECT_0
        {
            count += 1;
        }
        count
    }

    pub fn give_back(server: isize, tokens: &[u8]) {
        // SAFETY: the handle `take` opened, never closed.
        unsafe { ReleaseSemaphore(server, tokens.len() as i32, std::ptr::null_mut()) };
    }
}

#[cfg(not(any(unix, windows)))]
mod os {
    use super::super::Str;

    pub fn take(_: Str, _: &mut [u8], _: &mut isize) -> usize {
        0
    }

    pub fn give_back(_: isize, _: &[u8]) {}
}
