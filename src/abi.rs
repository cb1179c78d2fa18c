//! The records and constants of the C ABI with the C++ core (src/ffi/abi.h), written once for
//! every Rust side of it: the bridge, and the floor benchmark's recording and replaying derives
//! (bench/floor), which include this file. The sizes are checked here at compile time, the
//! offsets and constants against the core in abi_test.rs.

use std::ffi::c_void;
use std::mem::{align_of, size_of};

pub(super) const QM_IDENT: u8 = 0;
pub(super) const QM_PUNCT: u8 = 1;
pub(super) const QM_LITERAL: u8 = 2;
pub(super) const QM_OPEN: u8 = 3;
pub(super) const QM_CLOSE: u8 = 4;
pub(super) const QM_RUN: u8 = 5;

pub(super) const QM_ALONE: u8 = 0;
pub(super) const QM_JOINT: u8 = 1;

pub(super) const QM_PAREN: u8 = 0;
pub(super) const QM_BRACE: u8 = 1;
pub(super) const QM_BRACKET: u8 = 2;
pub(super) const QM_NONE: u8 = 3;

pub(super) const QM_SPAN_CALL_SITE: u32 = 0xFFFF_FFFF;
pub(super) const QM_SPAN_MIXED_SITE: u32 = 0xFFFF_FFFE;
pub(super) const QM_SPAN_SAME: u32 = 0xFFFF_FFFD;
pub(super) const QM_NO_SOURCE: u32 = 0xFFFF_FFFF;
/// Handles from here up are special, so input records must stay below.
pub(super) const QM_FIRST_SPECIAL: u32 = 0xFFFF_FFF0;

pub(super) const QM_FLAG_VERBATIM: u8 = 1;
pub(super) const QM_FLAG_STRING_VALUE: u8 = 2;

pub(super) const QM_STATUS_OK: i32 = 0;
pub(super) const QM_STATUS_PANIC: i32 = 1;

#[repr(C)]
pub(super) struct InToken {
    pub(super) kind: u8,
    pub(super) aux: u8,
    pub(super) ch: u8,
    pub(super) reserved: u8,
    pub(super) text_offset: u32,
    pub(super) text_len: u32,
}

#[repr(C)]
pub(super) struct OutToken {
    pub(super) kind: u8,
    pub(super) aux: u8,
    pub(super) ch: u8,
    pub(super) flags: u8,
    pub(super) text_offset: u32,
    pub(super) text_len: u32,
    pub(super) span_loc: u32,
    pub(super) span_ctx: u32,
    pub(super) source: u32,
}

// The record sizes of src/ffi/abi.h (QM_IN_TOKEN_SIZE, QM_OUT_TOKEN_SIZE), which the core
// checks on its side too; the offsets are read back from the core in abi_test.rs.
const _: () = assert!(size_of::<InToken>() == 12 && align_of::<InToken>() == 4);
const _: () = assert!(size_of::<OutToken>() == 24 && align_of::<OutToken>() == 4);

#[repr(C)]
pub(super) struct QmResult {
    pub(super) status: i32,
    pub(super) tokens: *const OutToken,
    pub(super) token_count: usize,
    pub(super) text: *const u8,
    pub(super) text_len: usize,
    pub(super) message: *const u8,
    pub(super) message_len: usize,
    pub(super) owner: *mut c_void,
}

#[repr(C)]
pub(super) struct QmRun {
    pub(super) text: *const u8,
    pub(super) text_len: usize,
    pub(super) tokens: *const OutToken,
    pub(super) token_count: usize,
}

extern "C" {
    pub(super) fn qm_derive(
        tokens: *const InToken,
        count: usize,
        text: *const u8,
        len: usize,
    ) -> QmResult;
    pub(super) fn qm_result_free(result: *mut QmResult);
    pub(super) fn qm_runs(count: *mut usize) -> *const QmRun;
}
