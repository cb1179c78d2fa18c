//! The build script and cargo's jobserver: which jobserver `CARGO_MAKEFLAGS` names, the slots
//! taken from a real one without waiting (a named pipe, a pipe, make's), how many units the
//! core is then compiled as, and every slot given back, byte for byte, when the compiles end
//! and when they fail.
#![cfg(unix)]

#[path = "../build/main.rs"]
#[allow(dead_code)]
mod build_script;
#[path = "support/work.rs"]
#[allow(dead_code)]
mod work;

use build_script::compile::core_files;
use build_script::jobserver::{auth, give_back, take};
use build_script::units::split;
use build_script::Str;
use std::fs::{self, File, OpenOptions};
use std::io::{Read, Write};
use std::os::unix::io::AsRawFd;
use std::path::{Path, PathBuf};
use std::process::Command;

#[test]
fn makeflags_name_the_jobserver() {
    for (makeflags, expected) in [
        // What cargo sets: both spellings, the same value.
        ("-j --jobserver-fds=6,7 --jobserver-auth=6,7", "6,7"),
        // Older make and cargo: only the older spelling.
        ("-j4 --jobserver-fds=3,4", "3,4"),
        // GNU make 4.4 and later.
        (
            "-j --jobserver-auth=fifo:/tmp/GMfifo8134",
            "fifo:/tmp/GMfifo8134",
        ),
        // Windows: a semaphore's name.
        (
            "-j --jobserver-fds=__rust_jobserver_semaphore_2161 \
             --jobserver-auth=__rust_jobserver_semaphore_2161",
            "__rust_jobserver_semaphore_2161",
        ),
        // The last one counts, and the newer spelling over the older wherever it stands.
        (
            "-j --jobserver-auth=3,4 --jobserver-auth=fifo:/tmp/f",
            "fifo:/tmp/f",
        ),
        (
            "--jobserver-auth=fifo:/tmp/f --jobserver-fds=3,4",
            "fifo:/tmp/f",
        ),
        ("--jobserver-auth= --jobserver-fds=3,4", "3,4"),
        ("\t -j   --jobserver-auth=7,8 \n", "7,8"),
        // No jobserver.
        ("", ""),
        ("-j4", ""),
        ("-j --jobserver-auth=", ""),
        ("--jobserver=3,4", ""),
    ] {
        assert_eq!(auth(makeflags), expected, "{makeflags:?}");
    }
}

/// A named pipe that holds `tokens`, opened for reading and writing by the test (so that it
/// stays a live jobserver), and its `CARGO_MAKEFLAGS`.
fn fifo_jobserver(dir: &Path, tokens: &[u8]) -> (File, Str) {
    let path = dir.join("jobserver.fifo");
    let made = Command::new("mkfifo").arg(&path).status().expect("mkfifo");
    assert!(made.success());
    let mut fifo = OpenOptions::new()
        .read(true)
        .write(true)
        .open(&path)
        .unwrap();
    fifo.write_all(tokens).unwrap();
    let makeflags = format!("-j --jobserver-auth=fifo:{}", path.display());
    (fifo, Box::leak(makeflags.into_boxed_str()))
}

/// The `n` bytes in the jobserver, then that it holds no more.
fn drain(reader: &mut File, makeflags: Str, n: usize) -> Vec<u8> {
    let mut tokens = vec![0; n];
    reader.read_exact(&mut tokens).unwrap();
    assert_eq!(take(Some(makeflags), 8), 0, "more than {n} tokens");
    tokens
}

// One test for everything that takes slots: the slots held are the process's.
#[test]
fn slots_taken_without_waiting_and_given_back() {
    let dir = work::scratch_dir("slots");

    // A named pipe with three tokens: at most the slots asked for, at most those free.
    let (mut fifo, makeflags) = fifo_jobserver(&dir, b"abc");
    assert_eq!(take(Some(makeflags), 0), 0);
    assert_eq!(take(Some(makeflags), 2), 2);
    // The last taken goes back first, as the units end; then the rest.
    give_back(1);
    give_back(usize::MAX);
    give_back(usize::MAX);
    let mut back = drain(&mut fifo, makeflags, 3);
    assert_eq!(back, b"cba");
    fifo.write_all(&back).unwrap();
    assert_eq!(take(Some(makeflags), 5), 3);
    give_back(usize::MAX);
    back = drain(&mut fifo, makeflags, 3);
    back.sort_unstable();
    assert_eq!(back, b"abc");
    // None free: no slot, and no wait.
    assert_eq!(take(Some(makeflags), 4), 0);

    // An inherited pipe, named by its descriptors.
    let (mut reader, mut writer) = std::io::pipe().unwrap();
    writer.write_all(b"++").unwrap();
    let pipe: Str = Box::leak(
        format!(
            "-j --jobserver-fds={0},{1} --jobserver-auth={0},{1}",
            reader.as_raw_fd(),
            writer.as_raw_fd()
        )
        .into_boxed_str(),
    );
    assert_eq!(take(Some(pipe), 14), 2);
    give_back(usize::MAX);
    let mut tokens = [0; 2];
    reader.read_exact(&mut tokens).unwrap();
    assert_eq!(&tokens, b"++");
    assert_eq!(take(Some(pipe), 14), 0);

    // Jobservers that cannot be used give no slots, and the files they name are left as they
    // were.
    let file_path = dir.join("regular");
    fs::write(&file_path, "not a jobserver").unwrap();
    let file = File::open(&file_path).unwrap();
    let fd = file.as_raw_fd();
    for makeflags in [
        format!("--jobserver-auth={fd},{fd}"),
        format!("--jobserver-auth=fifo:{}", file_path.display()),
        format!("--jobserver-auth=fifo:{}", dir.join("missing").display()),
        "--jobserver-auth=fifo:".to_string(),
        // Descriptors this process does not have open.
        "--jobserver-auth=9999,9998".to_string(),
        format!("--jobserver-auth={},9998", reader.as_raw_fd()),
        format!("--jobserver-auth={}", reader.as_raw_fd()),
        "--jobserver-auth=3,4,5".to_string(),
        "--jobserver-auth=r,w".to_string(),
        "--jobserver-auth=-1,-1".to_string(),
        "-j4".to_string(),
    ] {
        assert_eq!(
            take(Some(Box::leak(makeflags.clone().into())), 4),
            0,
            "{makeflags}"
        );
    }
    assert_eq!(take(None, 4), 0);
    assert_eq!(fs::read_to_string(&file_path).unwrap(), "not a jobserver");
}

const RUSTC: &str = match option_env!("QUILLMARK_RUSTC") {
    Some(rustc) => rustc,
    None => "rustc",
};

/// The build script, compiled as cargo compiles it.
fn build_script(dir: &Path) -> PathBuf {
    let exe = dir.join("build-script-build");
    let rustc = RUSTC;
    let main = Path::new(env!("CARGO_MANIFEST_DIR")).join("build/main.rs");
    let out = Command::new(rustc)
        .args(["--edition", "2021", "--crate-type", "bin", "-o"])
        .arg(&exe)
        .arg(main)
        .output()
        .expect("rustc");
    assert!(
        out.status.success(),
        "{}",
        String::from_utf8_lossy(&out.stderr)
    );
    exe
}

/// What a run of the build script under `make -j<jobs>` with `num_jobs` as NUM_JOBS left:
/// whether it succeeded, how many unity files it wrote, and what make said.
fn under_make(
    script: &Path,
    dir: &Path,
    jobs: usize,
    num_jobs: usize,
    cxx: &str,
) -> (bool, usize, String) {
    let out_dir = dir.join(format!("out-{jobs}-{num_jobs}-{cxx}"));
    fs::create_dir_all(&out_dir).unwrap();
    let makefile = dir.join("Makefile");
    // `+`: make hands its jobserver to the recipe; cargo hands it on as CARGO_MAKEFLAGS.
    fs::write(
        &makefile,
        "all:\n\t+@CARGO_MAKEFLAGS=\"$$MAKEFLAGS\" \"$(SCRIPT)\"\n",
    )
    .unwrap();
    let host = host_triple();
    let out = Command::new("make")
        .arg(format!("-j{jobs}"))
        .arg("-f")
        .arg(&makefile)
        .arg(format!("SCRIPT={}", script.display()))
        .env("CARGO_MANIFEST_DIR", env!("CARGO_MANIFEST_DIR"))
        .env("OUT_DIR", &out_dir)
        .env("TARGET", &host)
        .env("HOST", &host)
        .env("OPT_LEVEL", "0")
        .env("DEBUG", "false")
        .env("NUM_JOBS", num_jobs.to_string())
        // A compiler and archiver that do nothing, or a compiler that fails every unit.
        .env("CXX", cxx)
        .env("AR", "true")
        .env_remove("CXXFLAGS")
        .env_remove("RUSTC_WRAPPER")
        .output()
        .expect("make (install make to run this test)");
    let units = fs::read_dir(&out_dir)
        .unwrap()
        .filter(|entry| {
            let name = entry.as_ref().unwrap().file_name();
            let name = name.to_string_lossy();
            name.starts_with("quillmark_unity_") && name.ends_with(".cc")
        })
        .count();
    let said =
        String::from_utf8_lossy(&out.stdout).into_owned() + &String::from_utf8_lossy(&out.stderr);
    (out.status.success(), units, said)
}

/// The triple rustc builds for by default, where a proc-macro runs.
fn host_triple() -> String {
    let out = Command::new(RUSTC).arg("-vV").output().expect("rustc -vV");
    let text = String::from_utf8(out.stdout).unwrap();
    let line = text
        .lines()
        .find(|line| line.starts_with("host: "))
        .unwrap();
    line["host: ".len()..].to_string()
}

#[test]
fn build_script_under_make_takes_the_free_slots_and_gives_them_back() {
    let dir = work::scratch_dir("make");
    let script = build_script(&dir);
    let src: Str = concat!(env!("CARGO_MANIFEST_DIR"), "/src");
    let sources = core_files(src).sources;
    // The units `split` makes of the sources for `slots` (fewer where more would be no faster).
    let units = |slots: usize| split(src, sources, slots.min(sources.len())).len();
    for (jobs, num_jobs, cxx, ok) in [
        // make -j4: three slots free beside the script's own, four units.
        (4, 16, "true", true),
        // NUM_JOBS bounds them.
        (4, 2, "true", true),
        // More slots than units: the ones no unit needs go back at once.
        (sources.len() + 8, sources.len() + 8, "true", true),
        // make -j1: no jobserver, one unit.
        (1, 16, "true", true),
        // Every compile fails: the build stops with its message, the slots go back.
        (4, 16, "false", false),
    ] {
        let (succeeded, written, said) = under_make(&script, &dir, jobs, num_jobs, cxx);
        let what = format!("make -j{jobs}, NUM_JOBS={num_jobs}, CXX={cxx}:\n{said}");
        assert_eq!(succeeded, ok, "{what}");
        assert_eq!(written, units(jobs.min(num_jobs)), "{what}");
        // make counts its tokens when it exits and names any not given back.
        assert!(!said.contains("jobserver tokens"), "{what}");
        if !ok {
            assert!(
                said.contains("quillmark: `false` cannot compile C++"),
                "{what}"
            );
        }
    }
    assert!(
        units(sources.len()) < sources.len(),
        "no case with slots left over"
    );
}
