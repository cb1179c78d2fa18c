// move, forward and swap, and the few type traits the core asks about, in place of <utility>
// and <type_traits>. Every translation unit of the core includes these; <utility> brings the
// whole of <type_traits> with it (and <compare>, where the library is C++20's), and parsing
// those costs a unit more compiler work than most of the core's own headers together, on the
// critical path of every cold build of a crate that uses the derive.
//
// Call them qualified (`quillmark::move`): for an argument of a standard type, an unqualified
// call would find std::move by argument-dependent lookup as well, and be ambiguous.
#pragma once

#if !defined(__GNUC__) && !defined(__clang__)
#include <cstring>
#endif

namespace quillmark {

template <class T>
struct remove_reference {
  using type = T;
};
template <class T>
struct remove_reference<T&> {
  using type = T;
};
template <class T>
struct remove_reference<T&&> {
  using type = T;
};
template <class T>
using remove_reference_t = typename remove_reference<T>::type;

template <class T>
struct remove_cv {
  using type = T;
};
template <class T>
struct remove_cv<const T> {
  using type = T;
};
template <class T>
struct remove_cv<volatile T> {
  using type = T;
};
template <class T>
struct remove_cv<const volatile T> {
  using type = T;
};
template <class T>
using remove_cvref_t = typename remove_cv<remove_reference_t<T>>::type;

// Byte copies, QM_MEMCPY(to, from, size) and QM_MEMMOVE likewise. g++ and clang know
// __builtin_memcpy and __builtin_memmove without a header and expand a copy of a known size
// in place at every optimisation level; cl.exe has neither builtin (__builtin_memcmp and
// __builtin_strlen it has), but treats memcpy and memmove as intrinsics.
// QM_MUL_OVERFLOW(a, b, &product) of two size_t: whether a * b overflows, the product stored
// when it does not; cl.exe has no such builtin either.
#if defined(__GNUC__) || defined(__clang__)
#define QM_MEMCPY __builtin_memcpy
#define QM_MEMMOVE __builtin_memmove
#define QM_MUL_OVERFLOW __builtin_mul_overflow
#else
#define QM_MEMCPY std::memcpy
#define QM_MEMMOVE std::memmove
#define QM_MUL_OVERFLOW(a, b, product) \
  ((b) != 0 && (a) > static_cast<size_t>(-1) / (b) ? true : (*(product) = (a) * (b), false))
#endif

template <class T>
[[nodiscard]] constexpr remove_reference_t<T>&& move(T&& value) noexcept {
  return static_cast<remove_reference_t<T>&&>(value);
}

template <class T>
[[nodiscard]] constexpr T&& forward(remove_reference_t<T>& value) noexcept {
  return static_cast<T&&>(value);
}
template <class T>
[[nodiscard]] constexpr T&& forward(remove_reference_t<T>&& value) noexcept {
  return static_cast<T&&>(value);
}

template <class T>
constexpr void swap(T& a, T& b) noexcept {
  T held = quillmark::move(a);
  a = quillmark::move(b);
  b = quillmark::move(held);
}

template <class A, class B>
inline constexpr bool is_same_v = false;
template <class A>
inline constexpr bool is_same_v<A, A> = true;

// enable_if_t<C, T>: T when C holds and no type otherwise, to take a template out of overload
// resolution (`template <class U, enable_if_t<condition<U>, int> = 0>`).
template <bool Condition, class T = void>
struct enable_if {};
template <class T>
struct enable_if<true, T> {
  using type = T;
};
template <bool Condition, class T = void>
using enable_if_t = typename enable_if<Condition, T>::type;

namespace utility_detail {
// Never defined: only named in unevaluated operands.
template <class T>
T&& declval() noexcept;
template <class To>
void take(To) noexcept;

template <class From, class To, class = void>
struct converts {
  static constexpr bool value = false;
};
template <class From, class To>
struct converts<From, To, decltype(take<To>(declval<From>()))> {
  static constexpr bool value = true;
};
}  // namespace utility_detail

// Whether a From converts to To implicitly: copy-initialisation of a To from a From, as a
// by-value argument is initialised.
template <class From, class To>
inline constexpr bool is_convertible_v = utility_detail::converts<From, To>::value;

// The compilers' own traits: GCC before 14 has no __is_trivially_destructible, and its
// __has_trivial_destructor answers the same for every type the core asks about (complete and
// destructible).
#if defined(__has_builtin)
#if __has_builtin(__is_trivially_destructible)
#define QM_TRIVIALLY_DESTRUCTIBLE(T) __is_trivially_destructible(T)
#endif
#endif
#if !defined(QM_TRIVIALLY_DESTRUCTIBLE)
#if defined(_MSC_VER)
#define QM_TRIVIALLY_DESTRUCTIBLE(T) __is_trivially_destructible(T)
#else
#define QM_TRIVIALLY_DESTRUCTIBLE(T) __has_trivial_destructor(T)
#endif
#endif

template <class T>
inline constexpr bool is_trivially_destructible_v = QM_TRIVIALLY_DESTRUCTIBLE(T);
template <class T>
inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);

#undef QM_TRIVIALLY_DESTRUCTIBLE

}  // namespace quillmark
