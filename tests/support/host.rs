//! What the rustc-driven test runners compile fixtures with: the rustc that built this crate
//! (the build script passes its path on) and the proc-macro that cargo built beside the test
//! binary.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::time::SystemTime;

pub struct Host {
    pub rustc: String,
    /// The directory of the test binary, which holds the built proc-macro.
    pub deps: PathBuf,
    pub proc_macro: PathBuf,
}

impl Host {
    pub fn find() -> Host {
        let exe = env::current_exe().expect("the test executable's path");
        let deps = exe
            .parent()
            .expect("the test executable's directory")
            .to_path_buf();
        let proc_macro = newest_proc_macro(&deps).unwrap_or_else(|| {
            panic!(
                "no {}quillmark-*{} in {}",
                env::consts::DLL_PREFIX,
                env::consts::DLL_SUFFIX,
                deps.display()
            )
        });
        Host {
            rustc: option_env!("QUILLMARK_RUSTC")
                .unwrap_or("rustc")
                .to_string(),
            deps,
            proc_macro,
        }
    }
}

/// The most recently built `libquillmark-*.so` (cargo keeps older builds beside it).
fn newest_proc_macro(deps: &Path) -> Option<PathBuf> {
    let prefix = format!("{}quillmark-", env::consts::DLL_PREFIX);
    let mut best: Option<(SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(deps).ok()?.flatten() {
        let name = entry.file_name();
        let name = name.to_string_lossy();
        if !name.starts_with(&prefix) || !name.ends_with(env::consts::DLL_SUFFIX) {
            continue;
        }
        let modified = match entry.metadata().and_then(|m| m.modified()) {
            Ok(modified) => modified,
            Err(_) => continue,
        };
        if best.as_ref().map_or(true, |(time, _)| modified > *time) {
            best = Some((modified, entry.path()));
        }
    }
    best.map(|(_, path)| path)
}
