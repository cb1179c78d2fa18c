// QM_HOT: a loop that runs once per output record, compiled at -O2 under GCC whatever the
// build's level. Users' build scripts compile the core at -Og, where such a loop keeps its
// locals in memory. GCC inlines nothing compiled at another level into it, so a function that
// calls small inline helpers per record gains nothing from it. Clang has no per-function level:
// there it is left as the build says.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define QM_HOT __attribute__((optimize("O2")))
#else
#define QM_HOT
#endif
