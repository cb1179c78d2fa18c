// Force-included (/FI) when testing/compilers.sh compiles the core in MSVC's dialect with
// clang's MSVC driver and __clang__ undefined, so that the core takes the paths cl.exe takes:
// the GNU builtins and attribute syntax that cl.exe does not know fail that compile too.
// cl.exe does know __builtin_memcmp, __builtin_strlen and the type traits (__is_*).
#pragma once

#pragma clang poison __attribute__ __builtin_memcpy __builtin_memmove __builtin_memset
#pragma clang poison __builtin_mul_overflow __builtin_add_overflow __builtin_sub_overflow
#pragma clang poison __builtin_expect __builtin_clz __builtin_clzll __builtin_ctz
#pragma clang poison __builtin_ctzll __builtin_popcount __builtin_popcountll __builtin_bswap32
#pragma clang poison __builtin_bswap64 __builtin_prefetch __builtin_trap
#pragma clang poison __builtin_assume_aligned __builtin_constant_p __builtin_strcmp
