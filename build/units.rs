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
pub const WEIGHTS: &[(Str, usize)] = &[
    ("attr.cc", 192),
    ("bindings.cc", 171),
    ("expand.cc", 183),
    ("ffi/wire.cc", 198),
    ("fmt.cc", 274),
    ("ignored_attrs.cc", 89),
    ("lib.cc", 27),
    ("quote/runs.cc", 53),
    ("support/arena.cc", 59),
    ("support/assert.cc", 1),
    ("support/names.cc", 30),
    ("support/str.cc", 37),
    ("support/vec.cc", 15),
    ("syntax/attr.cc", 139),
    ("syntax/data.cc", 162),
    ("syntax/derive.cc", 96),
    ("syntax/error.cc", 81),
    ("syntax/expr.cc", 142),
    ("syntax/generics.cc", 124),
    ("syntax/keywords.cc", 37),
    ("syntax/print.cc", 26),
    ("syntax/ty.cc", 280),
    ("syntax/where.cc", 97),
    ("tt/literal.cc", 123),
    ("tt/token.cc", 129),
    ("tt/utf8.cc", 23),
    ("where_clause.cc", 146),
];

/// The weight of `source` (a path under `src_dir`), from WEIGHTS.
pub fn weight(src_dir: Str, source: Str) -> usize {
    let mut total = 0;
    for (name, weight) in WEIGHTS {
        if is_source(src_dir, source, name) {
            return *weight;
        }
        total += *weight;
    }
    total / WEIGHTS.len()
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

/// The most units `split` fills: one per job slot the jobserver may hand over, and one.
const MOST_UNITS: usize = 65;

/// What a source costs its unit beyond its weight: the inline code of the headers it calls
/// into, compiled again in every unit that calls it, which its weight (measured in the whole
/// core) leaves out. Without it, many units pack light sources up to the weight of the
/// heaviest alone and come out heavier than it (g++ -Og, 15 job slots: 10 units, the heaviest
/// 611 M instructions, against 13 and 553 M with it); up to 4 units it changes nothing.
pub const PER_SOURCE: usize = 40;

/// `sources` as at most `units` units, each as the source of its unity file (an `#include`
/// per file, heaviest first: `bench/cxx_build.py --section unities` checks that every unit
/// the table can make compiles): the fewest units that keep the heaviest as light as `units`
/// units do, filled as `fill` does. Measured against runs of neighbours in the sorted list
/// (g++ -Og, the same table, at 23bf084): the heaviest of 4 units 4% lighter, of 8 4%, with
/// 15 slots 3%; of 2 and of 3 units 1% heavier, as neighbours share more of their inline
/// code (together they cost 1-3% less).
pub fn split(src_dir: Str, sources: &[Str], units: usize) -> List {
    let units = if units > MOST_UNITS {
        MOST_UNITS
    } else {
        units
    };
    // Heaviest first, the first of equals first.
    let order = list();
    for source in sources {
        let heft = weight(src_dir, source);
        let mut at = order.len();
        while at > 0 && weight(src_dir, order[at - 1]) < heft {
            at -= 1;
        }
        order.insert(at, *source);
    }
    let heaviest = fill(src_dir, order, units).1;
    let mut fewest = 1;
    loop {
        let (unities, load) = fill(src_dir, order, fewest);
        if load <= heaviest {
            return unities;
        }
        fewest += 1;
    }
}

/// `units` unity files of the sources in `order`, heaviest first: each source goes into the
/// unit loaded least so far (the first of equals), which keeps the heaviest unit close to the
/// least any split can. Returns them and the heaviest unit's load.
fn fill(src_dir: Str, order: &[Str], units: usize) -> (List, usize) {
    let unities = list();
    let mut loads = [0; MOST_UNITS];
    for _ in 0..units {
        unities.push("");
    }
    let mut heaviest = 0;
    for source in order {
        let mut unit = 0;
        for u in 1..units {
            if loads[u] < loads[unit] {
                unit = u;
            }
        }
        loads[unit] += weight(src_dir, source) + PER_SOURCE;
        if loads[unit] > heaviest {
            heaviest = loads[unit];
        }
        let unity = buffer();
        unity.push_str(unities[unit]);
        unity.push_str("#include \"");
        for c in source.chars() {
            if c == '\\' || c == '"' {
                unity.push('\\');
            }
            unity.push(c);
        }
        unity.push_str("\"\n");
        unities[unit] = unity;
    }
    (unities, heaviest)
}
