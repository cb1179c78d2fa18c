//! Where the rustc-driven test runners write, and how they spread their rustc runs over the
//! machine: every fixture or generated crate is a job, and the jobs run on all cores.

use std::fs;
use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

/// An empty directory `name` for one job, under the test binary's own directory in cargo's
/// scratch space (`target/tmp/ui/...`, `target/tmp/corpus/...`), so that two test binaries
/// running at once never share one. What an earlier run left there is removed.
pub fn scratch_dir(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join(env!("CARGO_CRATE_NAME"))
        .join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap_or_else(|e| panic!("{}: {e}", dir.display()));
    dir
}

/// Runs `f` over `items` on all cores, keeping the order of the results: each worker takes
/// the next item not yet taken, so a slow item holds up only its own worker.
pub fn parallel<T: Sync, R: Send>(items: &[T], f: impl Fn(&T) -> R + Sync) -> Vec<R> {
    let next = AtomicUsize::new(0);
    let results: Mutex<Vec<Option<R>>> = Mutex::new(items.iter().map(|_| None).collect());
    let workers = thread::available_parallelism()
        .map_or(4, |n| n.get())
        .min(items.len());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let item = match items.get(i) {
                    Some(item) => item,
                    None => break,
                };
                let result = f(item);
                results.lock().unwrap()[i] = Some(result);
            });
        }
    });
    results
        .into_inner()
        .unwrap()
        .into_iter()
        .map(Option::unwrap)
        .collect()
}
