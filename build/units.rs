//! How many unity units the core is compiled as, and which sources each holds.

use super::text::{buffer, list};
use super::{List, Str};

/// The most units worth compiling: one per job cargo may run (`NUM_JOBS`), up to one per
/// source (`split` may fill fewer, when more would not make the heaviest lighter). How many
/// of them run is what cargo's jobserver has free (jobserver.rs). The core's headers are light
/// (no standard header heavier than `<new>`), so a unit costs little more than its sources,
/// and the build waits only for its costliest unit (measured, g++ -Og: on 2 idle cores 2 units
/// are fastest, 1.2 s against 2.0 s for one and 1.5 s for three; on 15 one source per unit,
/// 0.6 s to 0.8 s, against 0.9 s to 1.1 s for four units). On one job a single unit is
/// fastest.
pub fn unit_limit(num_jobs: Option<&str>, sources: usize) -> usize {
    let mut units = 1;
    if let Some(jobs) = num_jobs {
        if let Ok(jobs) = jobs.parse() {
            units = jobs;
        }
    }
    // `clamp` and `min` would each instantiate generic std code.
    if units > sources {
        units = sources;
    }
    if units < 1 {
        units = 1;
    }
    units
}

/// What each source of the core costs to compile, relative to the others: g++'s instructions,
/// with the flags of a proc-macro build (-Og and GNU_OG_TRIMS), to compile it as part of the
/// whole core (the whole unity file's against the same without it), in millions, as
/// `bench/cxx_build.py --section weights` measures and prints them. Bytes follow compile time
/// poorly: the parser's sources are small and dense with inline code, the C entry point's long
/// and light. A source missing here weighs the mean of those listed; tests/build_plan.rs
/// checks that the table lists exactly the sources.
pub const WEIGHTS: &[(Str, u64)] = &[
    ("attr.cc", 239),
    ("bindings.cc", 198),
    ("expand.cc", 221),
    ("ffi/wire.cc", 217),
    ("fmt.cc", 356),
    ("ignored_attrs.cc", 105),
    ("lib.cc", 28),
    ("quote/runs.cc", 71),
    ("support/arena.cc", 59),
    ("support/assert.cc", 1),
    ("support/str.cc", 30),
    ("support/vec.cc", 15),
    ("syntax/attr.cc", 178),
    ("syntax/data.cc", 196),
    ("syntax/derive.cc", 151),
    ("syntax/error.cc", 107),
    ("syntax/expr.cc", 194),
    ("syntax/generics.cc", 149),
    ("syntax/keywords.cc", 43),
    ("syntax/print.cc", 25),
    ("syntax/ty.cc", 337),
    ("syntax/where.cc", 125),
    ("tt/literal.cc", 134),
    ("tt/token.cc", 156),
    ("tt/utf8.cc", 25),
    ("where_clause.cc", 218),
];

/// The weight of `source` (a path under `src_dir`), from WEIGHTS.
pub fn weight(src_dir: Str, source: Str) -> u64 {
    let mut total = 0;
    for (name, weight) in WEIGHTS {
        if is_source(src_dir, source, name) {
            return *weight;
        }
        total += *weight;
    }
    total / WEIGHTS.len() as u64
}

/// Whether `source` is `src_dir`, a separator and `name` (whose separators are `/`).
fn is_source(src_dir: Str, source: Str, name: Str) -> bool {
    let source = source.as_bytes();
    let name = name.as_bytes();
    let dir = src_dir.len();
    if source.len() != dir + 1 + name.len()
        || &source[..dir] != src_dir.as_bytes()
        || !(source[dir] == b'/' || source[dir] == b'\\')
    {
        return false;
    }
    for i in 0..name.len() {
        let c = source[dir + 1 + i];
        if c != name[i] && !(name[i] == b'/' && c == b'\\') {
            return false;
        }
    }
    true
}

/// `sources` as at most `units` contiguous runs, each as the source of its unity file (an
/// `#include` per file): the runs whose heaviest weighs least, filled from the front.
/// Neighbours in the sorted list share most of their headers.
pub fn split(src_dir: Str, sources: &[Str], units: usize) -> List {
    let mut lightest_max = 0;
    let mut heaviest_max = 0;
    for source in sources {
        let weight = weight(src_dir, source);
        if weight > lightest_max {
            lightest_max = weight;
        }
        heaviest_max += weight;
    }
    // The least run weight that `units` runs can keep to.
    while lightest_max < heaviest_max {
        let mid = lightest_max + (heaviest_max - lightest_max) / 2;
        if runs_within(src_dir, sources, mid, None) <= units {
            heaviest_max = mid;
        } else {
            lightest_max = mid + 1;
        }
    }
    let unities = list();
    runs_within(src_dir, sources, lightest_max, Some(&mut *unities));
    unities
}

/// How many contiguous runs of `sources`, filled from the front, keep each to `max` weight;
/// with `unities`, also their unity files.
fn runs_within(
    src_dir: Str,
    sources: &[Str],
    max: u64,
    mut unities: Option<&mut Vec<Str>>,
) -> usize {
    let mut runs = 0;
    let mut load = 0;
    let mut unity = buffer();
    for source in sources {
        let weight = weight(src_dir, source);
        if runs == 0 || load + weight > max {
            runs += 1;
            load = 0;
            if let Some(unities) = &mut unities {
                if !unity.is_empty() {
                    unities.push(&**unity);
                }
                unity = buffer();
            }
        }
        load += weight;
        if unities.is_some() {
            unity.push_str("#include \"");
            for c in source.chars() {
                if c == '\\' || c == '"' {
                    unity.push('\\');
                }
                unity.push(c);
            }
            unity.push_str("\"\n");
        }
    }
    if let Some(unities) = unities {
        if !unity.is_empty() {
            unities.push(&**unity);
        }
    }
    runs
}
