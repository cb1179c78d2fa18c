// The containers the core uses in place of the standard ones (Str, String, Vec, Optional), the
// 32-bit limits of the token model, and the C entry point when allocations fail.
//
// This executable replaces the global operator new: it counts the blocks alive, so that every
// test can see a leak in the normal build too, and fails allocations on request, so that each
// allocation an operation makes can be made to fail in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ffi/abi.h"
#include "support/arena.h"
#include "support/fixture.h"
#include "support/optional.h"
#include "support/panic.h"
#include "support/std_str.h"
#include "support/str.h"
#include "support/vec.h"
#include "tt/token.h"

namespace heap {
size_t live = 0;        // blocks allocated and not yet freed
size_t requests = 0;    // allocation requests since the last arm()
size_t fail_every = 0;  // when not 0, request fail_every, 2 * fail_every, ... throws

void arm(size_t every) {
  requests = 0;
  fail_every = every;
}
void disarm() { fail_every = 0; }
}  // namespace heap

void* operator new(size_t size) {
  ++heap::requests;
  if (heap::fail_every != 0 && heap::requests % heap::fail_every == 0) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++heap::live;
  return p;
}
void* operator new[](size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --heap::live;
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete(p); }

namespace quillmark {
namespace {

// Runs `body` with every `every`-th allocation failing; returns whether std::bad_alloc left it.
// Nothing in `body` may report to gtest, which allocates.
bool fails_with_every(size_t every, const std::function<void()>& body) {
  heap::arm(every);
  bool threw = false;
  try {
    body();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  heap::disarm();
  return threw;
}

// The number of allocations `body` makes when none fails.
size_t allocations_of(const std::function<void()>& body) {
  heap::arm(0);
  body();
  return heap::requests;
}

// An arena for the scope that takes a heap block for each allocation, so that the two above
// count and fail the core's allocations one by one; it frees them all at its end.
mem::ScopedArena arena_of_blocks() { return mem::ScopedArena(256, mem::Blocks::PerAllocation); }

TEST(Str, ComparesBytesNotCStrings) {
  const Str with_nul("a\0b", 3);
  EXPECT_EQ(with_nul, Str("a\0b", 3));
  EXPECT_FALSE(with_nul == "a");
  EXPECT_FALSE(Str("ab") == "abc");
  EXPECT_TRUE(Str() == "");
  static_assert(Str("where") == "where" && Str("where") != "wher");
}

TEST(Str, SearchingAndSlicingStayInBounds) {
  const Str s = "a{b}{";
  EXPECT_EQ(s.find('{'), 1u);
  EXPECT_EQ(s.find('{', 2), 4u);
  EXPECT_EQ(s.find('x'), Str::npos);
  EXPECT_EQ(s.find('{', 99), Str::npos);
  EXPECT_EQ(s.find("}{"), 3u);
  EXPECT_EQ(s.find(""), 0u);
  EXPECT_EQ(Str("ab").find("abc"), Str::npos);
  EXPECT_EQ(s.substr(1, 2), "{b");
  EXPECT_EQ(s.substr(3), "}{");
  EXPECT_EQ(s.substr(2, Str::npos), "b}{");
  EXPECT_TRUE(s.substr(99).empty());  // clamped, never out of range
}

TEST(String, AppendsItsOwnBytesAcrossGrowth) {
  // Token streams append slices of their own arena; growing must not read freed bytes.
  String s = "0123456789abcdef";  // exactly the first capacity
  for (int round = 0; round < 6; ++round) s.append(s.view().substr(round, 16));
  std::string expected = "0123456789abcdef";
  for (int round = 0; round < 6; ++round) expected += expected.substr(round, 16);
  EXPECT_EQ(to_std(s), expected);

  String t;
  t += 'x';
  t += Str("yz");
  t = t + "!" + t;
  EXPECT_EQ(t, "xyz!xyz");
}

TEST(String, CopiesAndMovesOwnTheirBytes) {
  String a = "abc";
  String b = a;
  b += "d";
  EXPECT_EQ(a, "abc");
  String c = std::move(b);
  EXPECT_EQ(c, "abcd");
  EXPECT_TRUE(b.empty());  // NOLINT: a moved-from String is empty and usable
  EXPECT_NE(b.data(), nullptr);
  b = c;
  c.clear();
  EXPECT_EQ(b, "abcd");
  EXPECT_TRUE(c.empty());
  EXPECT_NE(String().data(), nullptr);  // handed to the host as a slice even when empty
}

TEST(String, AppendDecimal) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {4096, "4096"}, {UINT64_MAX, "18446744073709551615"}};
  for (const auto& c : cases) {
    String s = "#";
    append_decimal(s, c.n);
    EXPECT_EQ(s, String("#") + c.text);
  }
}

// ---- Vec ------------------------------------------------------------------------------------

// A trivially copyable element: Vec copies and moves it as bytes.
struct Plain {
  int n = 0;
};

// An element that owns a buffer and counts its lives: a missed or a double destruction, or a
// read of a destroyed element, shows in the counts.
struct Tracked {
  static inline int alive = 0;
  static inline int misuse = 0;  // destructions of, and copies from, objects not alive

  String text;

  Tracked() { ++alive; }
  explicit Tracked(int n) {
    append_decimal(text, static_cast<uint64_t>(n));
    ++alive;
  }
  Tracked(const Tracked& other) : text(other.text) {
    check(other);
    ++alive;
  }
  Tracked(Tracked&& other) noexcept : text(std::move(other.text)) {
    check(other);
    ++alive;
  }
  Tracked& operator=(Tracked other) noexcept {
    check(*this);
    text = std::move(other.text);
    return *this;
  }
  ~Tracked() {
    check(*this);
    magic_ = 0;
    --alive;
  }

 private:
  static constexpr uint32_t kAlive = 0x5A5A5A5A;
  static void check(const Tracked& t) {
    if (t.magic_ != kAlive) ++misuse;
  }
  uint32_t magic_ = kAlive;
};

template <class T>
T make(int n) {
  if constexpr (std::is_same_v<T, Plain>) {
    return Plain{n};
  } else {
    return T(n);
  }
}
// What a moved-from element reads as: a Plain keeps its value, a Tracked loses its text.
template <class T>
std::string moved_from(const std::string& value) {
  return std::is_same_v<T, Plain> ? value : "";
}

std::string describe(const Plain& p) { return std::to_string(p.n); }
std::string describe(const Tracked& t) { return to_std(t.text); }
template <class T>
std::string describe(const Vec<T>& v) {
  std::string out;
  for (const T& item : v) out += (out.empty() ? "[" : "|") + describe(item);
  return out.empty() ? "[]" : out + "]";
}
std::string describe(const std::vector<std::string>& model) {
  std::string out;
  for (const std::string& item : model) out += (out.empty() ? "[" : "|") + item;
  return out.empty() ? "[]" : out + "]";
}

template <class T>
Vec<T> numbers(int n) {
  Vec<T> v;
  for (int i = 0; i < n; ++i) v.push_back(make<T>(i));
  return v;
}
std::vector<std::string> model_numbers(int n) {
  std::vector<std::string> m;
  for (int i = 0; i < n; ++i) m.push_back(std::to_string(i));
  return m;
}

template <class T>
class VecTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::alive = Tracked::misuse = 0; }
  void TearDown() override {
    EXPECT_EQ(Tracked::alive, 0) << "elements constructed and never destroyed";
    EXPECT_EQ(Tracked::misuse, 0) << "elements destroyed twice or copied after destruction";
  }
};
using ElementTypes = ::testing::Types<Plain, Tracked>;
TYPED_TEST_SUITE(VecTest, ElementTypes, );  // the default names; the comma for -Wpedantic

TYPED_TEST(VecTest, CopiesAndMovesAreWholeAndIndependent) {
  using T = TypeParam;
  for (int n : {0, 1, 4, 5, 17}) {
    const Vec<T> v = numbers<T>(n);
    const std::string all = describe(model_numbers(n));
    Vec<T> copy = v;
    EXPECT_EQ(describe(copy), all) << n;
    copy.push_back(make<T>(99));
    EXPECT_EQ(describe(v), all) << n << ": the copy shares its buffer";

    std::vector<std::string> grown = model_numbers(n);
    grown.push_back("99");
    Vec<T> moved = std::move(copy);
    EXPECT_EQ(describe(moved), describe(grown)) << n;
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from Vec is empty and usable
    copy.push_back(make<T>(7));
    EXPECT_EQ(describe(copy), "[7]");

    Vec<T> assigned = numbers<T>(3);
    assigned = v;
    EXPECT_EQ(describe(assigned), all) << n;
    Vec<T>& alias = assigned;
    assigned = alias;
    EXPECT_EQ(describe(assigned), all) << n << ": self-assignment";
    assigned = std::move(alias);
    EXPECT_EQ(describe(assigned), all) << n << ": self-move";
  }
  const Vec<T> list{make<T>(3), make<T>(1), make<T>(2)};
  EXPECT_EQ(describe(list), "[3|1|2]");
}

// Each call takes an element of the Vec it grows: the new buffer must be filled before the old
// one, which holds the argument, is freed. Applied ten times from sizes around the capacities
// (4, 8, 16), so that some of the calls grow the buffer.
TYPED_TEST(VecTest, InsertsItsOwnElementsAcrossGrowth) {
  using T = TypeParam;
  using Model = std::vector<std::string>;
  struct Op {
    const char* name;
    void (*apply)(Vec<T>&);
    void (*model)(Model&);
  };
  const Op ops[] = {
      {"push_back(front())", [](Vec<T>& v) { v.push_back(v.front()); },
       [](Model& m) { m.push_back(m.front()); }},
      {"push_back(back())", [](Vec<T>& v) { v.push_back(v.back()); },
       [](Model& m) { m.push_back(m.back()); }},
      {"emplace_back(front())", [](Vec<T>& v) { v.emplace_back(v.front()); },
       [](Model& m) { m.push_back(m.front()); }},
      {"emplace_back(as_const(v).back())",
       [](Vec<T>& v) { v.emplace_back(std::as_const(v).back()); },
       [](Model& m) { m.push_back(m.back()); }},
      {"push_back(std::move(front()))", [](Vec<T>& v) { v.push_back(std::move(v.front())); },
       [](Model& m) {
         m.push_back(m.front());
         m.front() = moved_from<T>(m.front());
       }},
      {"emplace_back(std::move(back()))", [](Vec<T>& v) { v.emplace_back(std::move(v.back())); },
       [](Model& m) {
         m.push_back(m.back());
         m[m.size() - 2] = moved_from<T>(m.back());
       }},
  };
  for (const Op& op : ops) {
    for (int n : {1, 3, 4, 5, 8}) {
      Vec<T> v = numbers<T>(n);
      Model m = model_numbers(n);
      for (int round = 0; round < 10; ++round) {
        op.apply(v);
        op.model(m);
      }
      EXPECT_EQ(describe(v), describe(m)) << op.name << " from size " << n;
    }
  }
}

TYPED_TEST(VecTest, GrowsInOrderAndReserveKeepsTheBuffer) {
  using T = TypeParam;
  EXPECT_EQ(describe(numbers<T>(100)), describe(model_numbers(100)));

  Vec<T> reserved;
  reserved.reserve(40);
  const T* data = reserved.data();
  for (int i = 0; i < 40; ++i) reserved.emplace_back(make<T>(i));
  reserved.reserve(10);
  EXPECT_EQ(reserved.data(), data);
  EXPECT_EQ(describe(reserved), describe(model_numbers(40)));

  Vec<T> grown = numbers<T>(2);
  grown.grow_to(5);
  grown.grow_to(1);  // shorter: ignored
  const std::string value_initialised = describe(T());
  EXPECT_EQ(describe(grown),
            describe(std::vector<std::string>{"0", "1", value_initialised, value_initialised,
                                              value_initialised}));
}

TYPED_TEST(VecTest, ClearAndPopBackDestroyExactlyTheirElements) {
  using T = TypeParam;
  constexpr bool tracked = std::is_same_v<T, Tracked>;
  Vec<T> v = numbers<T>(9);
  v.pop_back();
  v.pop_back();
  EXPECT_EQ(describe(v), describe(model_numbers(7)));
  if (tracked) {
    EXPECT_EQ(Tracked::alive, 7);
  }
  const T* data = v.data();
  v.clear();
  EXPECT_TRUE(v.empty());
  if (tracked) {
    EXPECT_EQ(Tracked::alive, 0);
  }
  v.push_back(make<T>(5));
  EXPECT_EQ(v.data(), data) << "clear keeps the buffer";
  EXPECT_EQ(describe(v), "[5]");
}

// A size whose bytes (or whose count, with what the Vec holds) do not fit in size_t is refused
// before anything is allocated: a wrapped count would give a small buffer for a large capacity.
TYPED_TEST(VecTest, SizesPastTheAddressSpaceAreRefused) {
  using T = TypeParam;
  Vec<T> v = numbers<T>(3);
  for (size_t n : {SIZE_MAX / sizeof(T) + 1, SIZE_MAX / 2 + 1, SIZE_MAX}) {
    EXPECT_THROW(v.reserve(n), std::bad_alloc) << n;
    EXPECT_THROW(v.grow_to(n), std::bad_alloc) << n;
    EXPECT_THROW(v.reserve_more(n - 2), std::bad_alloc) << n;
    if constexpr (std::is_trivially_copyable_v<T>) {
      EXPECT_THROW(v.spare(n - 2), std::bad_alloc) << n;
    }
    EXPECT_EQ(describe(v), "[0|1|2]") << n;
  }
}

// Every allocation of each operation fails in turn (with every later multiple of its number):
// the operation completes, or it throws std::bad_alloc and then a Vec it was growing is as it
// was; either way every element is destroyed exactly once, and the arena frees every block.
TYPED_TEST(VecTest, FailedAllocationsLeakNothing) {
  using T = TypeParam;
  struct Op {
    const char* name;
    bool strong;  // a failed call leaves the Vec as it was
    void (*apply)(Vec<T>&);
  };
  const Op ops[] = {
      {"copy", true,
       [](Vec<T>& v) {
         Vec<T> copy(v);
         v = std::move(copy);
       }},
      {"copy assignment", true,
       [](Vec<T>& v) {
         Vec<T> other;
         other = v;
         other.push_back(make<T>(60));
         v.swap(other);
       }},
#if defined(__clang__) || !defined(__GNUC__) || __GNUC__ >= 12
      // (g++ 11 leaves the list's elements that were built before a throw undestroyed, its
      // bug 66139, which this would count as the Vec's leak.)
      {"initializer list", true,
       [](Vec<T>& v) {
         v = Vec<T>{make<T>(7), make<T>(8), make<T>(9)};
       }},
#endif
      {"push_back", true,
       [](Vec<T>& v) {
         const T item = make<T>(50);
         v.push_back(item);
       }},
      {"push_back(front())", true, [](Vec<T>& v) { v.push_back(v.front()); }},
      {"emplace_back(back())", true, [](Vec<T>& v) { v.emplace_back(v.back()); }},
      {"reserve", true, [](Vec<T>& v) { v.reserve(v.size() * 3); }},
      {"grow_to", false, [](Vec<T>& v) { v.grow_to(v.size() + 6); }},
  };
  size_t counted = 0;
  for (const Op& op : ops) {
    for (int n : {3, 4, 8}) {
      std::string before, after;
      size_t count = 0;
      {
        const mem::ScopedArena arena = arena_of_blocks();
        Vec<T> reference = numbers<T>(n);
        before = describe(reference);
        count = allocations_of([&] { op.apply(reference); });
        after = describe(reference);
      }
      bool failed_once = false;
      for (size_t every = 1; every <= count; ++every) {
        const size_t blocks = heap::live;
        {
          const mem::ScopedArena arena = arena_of_blocks();
          Vec<T> v = numbers<T>(n);
          const bool threw = fails_with_every(every, [&] { op.apply(v); });
          failed_once |= threw;
          if (!threw || op.strong) {
            EXPECT_EQ(describe(v), threw ? before : after)
                << op.name << " on " << n << ", every " << every;
          }
        }
        EXPECT_EQ(heap::live, blocks) << op.name << " on " << n << ", every " << every;
        EXPECT_EQ(Tracked::alive, 0) << op.name << " on " << n << ", every " << every;
        EXPECT_EQ(Tracked::misuse, 0) << op.name << " on " << n << ", every " << every;
      }
      if (count > 0) {
        EXPECT_TRUE(failed_once) << op.name << " on " << n;
      }
      counted += count;
    }
  }
  EXPECT_GT(counted, 0u) << "no allocation was counted, so none was made to fail";
}

// ---- Optional -------------------------------------------------------------------------------

// A copy holds what the original holds, whichever kind of reference it is made from. (A
// converting constructor that took the Optional for a value would copy an Optional<bool>
// holding false as `true`, the answer of its explicit operator bool.)
template <class T>
void expect_copies_keep(Optional<T> original, const char* name) {
  auto same = [&](const Optional<T>& copy) {
    return copy.has_value() == original.has_value() && (!copy.has_value() || *copy == *original);
  };
  Optional<T>& lvalue = original;
  const Optional<T>& const_lvalue = original;
  const Optional<T> from_lvalue = lvalue;
  EXPECT_TRUE(same(from_lvalue)) << name << ": copied from an lvalue";
  const Optional<T> direct(lvalue);
  EXPECT_TRUE(same(direct)) << name << ": copied directly from an lvalue";
  const Optional<T> from_const = const_lvalue;
  EXPECT_TRUE(same(from_const)) << name << ": copied from a const lvalue";
  Optional<T> temporary = lvalue;
  const Optional<T> from_rvalue = std::move(temporary);
  EXPECT_TRUE(same(from_rvalue)) << name << ": moved";
  Optional<T> assigned;
  assigned = lvalue;
  EXPECT_TRUE(same(assigned)) << name << ": assigned from an lvalue";
  Optional<T> reassigned = from_rvalue;
  reassigned = const_lvalue;
  EXPECT_TRUE(same(reassigned)) << name << ": assigned over a value";
}

TEST(Optional, CopiesKeepTheValue) {
  expect_copies_keep(Optional<bool>(false), "Optional<bool>(false)");
  expect_copies_keep(Optional<bool>(true), "Optional<bool>(true)");
  expect_copies_keep(Optional<bool>(), "Optional<bool>()");
  expect_copies_keep(Optional<int>(0), "Optional<int>(0)");
  expect_copies_keep(Optional<uint32_t>(7), "Optional<uint32_t>(7)");
  expect_copies_keep(Optional<String>(""), "Optional<String>(\"\")");
  expect_copies_keep(Optional<String>("text"), "Optional<String>(\"text\")");
  expect_copies_keep(Optional<String>(nullopt), "Optional<String>(nullopt)");
}

// An Optional converts from what its value converts from, implicitly, and from nothing else: not
// from another Optional through its operator bool, not through an explicit constructor.
static_assert(std::is_convertible_v<const char*, Optional<String>>);
static_assert(std::is_convertible_v<Str, Optional<String>>);
static_assert(std::is_convertible_v<NullOpt, Optional<bool>>);
static_assert(!std::is_constructible_v<Optional<bool>, Optional<int>&>);
static_assert(!std::is_constructible_v<Optional<bool>, const Optional<String>&>);
static_assert(!std::is_convertible_v<int, Optional<Tracked>>);

TEST(Optional, OwnsExactlyOneValue) {
  Tracked::alive = Tracked::misuse = 0;
  {
    Optional<Tracked> a = Tracked(1);
    Optional<Tracked> b = a;
    EXPECT_EQ(Tracked::alive, 2);
    b = Tracked(2);
    a = b;
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(describe(*a), "2");
    b.emplace(*b);  // built from its own value, which must outlive the construction
    EXPECT_EQ(describe(*b), "2");
    b.reset();
    EXPECT_FALSE(b.has_value());
    EXPECT_EQ(Tracked::alive, 1);
    Optional<Tracked> c = std::move(a);
    a = nullopt;
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(describe(*c), "2");
  }
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(Tracked::misuse, 0);
}

// ---- Allocation failure in String and Optional --------------------------------------------

TEST(String, FailedAllocationsLeaveItAsItWas) {
  const struct {
    const char* name;
    void (*apply)(String&);
  } ops[] = {
      {"copy", [](String& s) { s = String(s); }},
      {"append", [](String& s) { s.append(Str("0123456789abcdefghij")); }},
      {"append own bytes", [](String& s) { s.append(s.view()); }},
      {"push_back", [](String& s) { s.push_back('!'); }},
      {"operator+", [](String& s) { s = s + "tail"; }},
      {"reserve", [](String& s) { s.reserve(1000); }},
  };
  for (const auto& op : ops) {
    const size_t blocks = heap::live;
    for (size_t every = 1; every <= 3; ++every) {
      const mem::ScopedArena arena = arena_of_blocks();
      String s = "0123456789abcdef";  // a full buffer: every op but copy must grow it
      const bool threw = fails_with_every(every, [&] { op.apply(s); });
      if (threw) {
        EXPECT_EQ(s, "0123456789abcdef") << op.name << ", every " << every;
      }
    }
    EXPECT_EQ(heap::live, blocks) << op.name;
  }
}

TEST(Optional, FailedCopiesLeakNothing) {
  Tracked::alive = Tracked::misuse = 0;
  const size_t blocks = heap::live;
  {
    const mem::ScopedArena arena = arena_of_blocks();
    const Optional<Tracked> a = Tracked(12345);
    Optional<Tracked> b;
    EXPECT_TRUE(fails_with_every(1, [&] { b = a; }));
    EXPECT_FALSE(b.has_value());
    EXPECT_TRUE(fails_with_every(1, [&] { b.emplace(*a); }));
    EXPECT_FALSE(b.has_value());
    EXPECT_FALSE(fails_with_every(2, [&] { b.emplace(*a); }));
    EXPECT_EQ(describe(*b), "12345");
  }
  EXPECT_EQ(heap::live, blocks);
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(Tracked::misuse, 0);
}

// ---- The derive's arena --------------------------------------------------------------------

// Within an arena, buffers that grow in turn (so that neither stays the most recent
// allocation), one that grows in place, and one larger than any block keep their contents and
// alignment; destroying the arena gives every block back to the heap.
TEST(Arena, GrowingBuffersKeepTheirContentsAndTheArenaFreesEverything) {
  const size_t blocks = heap::live;
  mem::Arena* arena = mem::Arena::create(256);
  {
    mem::ArenaScope scope(arena);
    Vec<uint64_t> a;
    Vec<uint32_t> b;
    String text;
    for (uint32_t i = 0; i < 5000; ++i) {
      a.push_back(uint64_t{i} * 3);
      b.push_back(i);
      text.push_back(static_cast<char>('a' + i % 26));
    }
    Vec<char> alone;  // the most recent allocation from here on: it grows where it is
    alone.reserve(8);
    const char* first = alone.data();
    alone.reserve(16);
    const bool in_place = alone.data() == first;
    String large;
    large.reserve(1 << 20);  // a block of its own
    large.append(text);
    bool same = true;
    for (uint32_t i = 0; i < 5000; ++i) {
      same = same && a[i] == uint64_t{i} * 3 && b[i] == i && text[i] == static_cast<char>('a' + i % 26);
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % mem::kAlign, 0u);
    EXPECT_EQ(large.view(), text.view());
    EXPECT_EQ(in_place, mem::kGrowsInPlace);
  }
  EXPECT_GT(heap::live, blocks);  // the buffers live in the arena's blocks until it goes
  mem::Arena::destroy(arena);
  EXPECT_EQ(heap::live, blocks);
}

// A scoped arena is current for its scope only, the one around it current again after it,
// and it frees its blocks at its end; the containers of what never needs a destructor have
// none, so nothing runs where they go out of scope.
TEST(Arena, ScopedArenasNestAndFreeTheirBlocks) {
  const size_t blocks = heap::live;
  {
    const mem::ScopedArena outer;
    Vec<uint32_t> a = {1, 2, 3};
    const size_t outer_blocks = heap::live;
    {
      const mem::ScopedArena inner(64, mem::Blocks::PerAllocation);
      String text = "in the inner arena";
      text.append(Str(", grown there"));
      EXPECT_EQ(text, "in the inner arena, grown there");
      EXPECT_GT(heap::live, outer_blocks + 1);  // its own block, and one per allocation
    }
    EXPECT_EQ(heap::live, outer_blocks);
    for (uint32_t i = 4; i <= 1000; ++i) a.push_back(i);  // in the outer arena again
    EXPECT_EQ(a.size(), 1000u);
    EXPECT_EQ(a[999], 1000u);
  }
  EXPECT_EQ(heap::live, blocks);
}
static_assert(std::is_trivially_destructible_v<Vec<String>>);
static_assert(std::is_trivially_destructible_v<Optional<Vec<uint32_t>>>);
static_assert(!std::is_trivially_destructible_v<Vec<std::string>>);
static_assert(!std::is_trivially_destructible_v<Optional<std::string>>);

// The core's own traits (support/utility.h, the compilers' built-ins) answer as the standard
// ones do, for the kinds of type the core asks about.
template <class T>
constexpr bool traits_agree = quillmark::is_trivially_destructible_v<T> ==
                                  std::is_trivially_destructible_v<T> &&
                              quillmark::is_trivially_copyable_v<T> ==
                                  std::is_trivially_copyable_v<T>;
static_assert(traits_agree<int> && traits_agree<const char*> && traits_agree<Str> &&
              traits_agree<String> && traits_agree<std::string> && traits_agree<Tracked> &&
              traits_agree<Vec<std::string>> && traits_agree<Optional<Vec<uint32_t>>>);
static_assert(quillmark::is_convertible_v<const char*, Str> &&
              !quillmark::is_convertible_v<Str, const char*> &&
              quillmark::is_convertible_v<Optional<int>, bool> ==
                  std::is_convertible_v<Optional<int>, bool>);
static_assert(quillmark::is_same_v<quillmark::remove_cvref_t<const String&>, String> &&
              quillmark::is_same_v<quillmark::remove_cvref_t<volatile int&&>, int>);

// ---- Token model limits ---------------------------------------------------------------------

// Text offsets and record indices are 32-bit. The stream checks each size before it grows, so
// the limits are tested here at their boundaries, without 4 GiB of text.
TEST(TokenLimits, GrowingPastThe32BitOffsetsIsAPanic) {
  const std::string text_refused =
      "quillmark: the expansion of #[derive(Display)] is too large: 4 GiB or more of "
      "identifier and literal text";
  const std::string tokens_refused =
      "quillmark: the expansion of #[derive(Display)] is too large: more than 4294967280 tokens";
  constexpr size_t kMaxText = tt::kMaxText;
  constexpr size_t kMaxTokens = tt::kMaxTokens;
  static_assert(kMaxText == 0xFFFFFFFFu && kMaxTokens == 0xFFFFFFF0u);
  const struct {
    const char* name;
    uint32_t (*check)();
    uint64_t offset;  // what the check returns, or:
    const std::string* refused;
  } cases[] = {
      {"text: empty", [] { return tt::text_offset(0, 0); }, 0, nullptr},
      {"text: all of it at once", [] { return tt::text_offset(0, kMaxText); }, 0, nullptr},
      {"text: up to the last byte", [] { return tt::text_offset(kMaxText - 5, 5); }, kMaxText - 5,
       nullptr},
      {"text: nothing added to a full arena", [] { return tt::text_offset(kMaxText, 0); }, kMaxText,
       nullptr},
      {"text: one byte past", [] { return tt::text_offset(kMaxText - 5, 6); }, 0, &text_refused},
      {"text: one byte past at once", [] { return tt::text_offset(0, kMaxText + 1); }, 0,
       &text_refused},
      {"text: a full arena", [] { return tt::text_offset(kMaxText, 1); }, 0, &text_refused},
      {"text: sizes whose sum wraps", [] { return tt::text_offset(16, SIZE_MAX - 8); }, 0,
       &text_refused},
      {"tokens: the first", [] { return tt::token_index(0); }, 0, nullptr},
      {"tokens: the last", [] { return tt::token_index(kMaxTokens - 1); }, kMaxTokens - 1, nullptr},
      {"tokens: a run up to the last", [] { return tt::token_index(kMaxTokens - 3, 3); },
       kMaxTokens - 3, nullptr},
      {"tokens: one past", [] { return tt::token_index(kMaxTokens); }, 0, &tokens_refused},
      {"tokens: a run one past", [] { return tt::token_index(kMaxTokens - 3, 4); }, 0,
       &tokens_refused},
      {"tokens: counts whose sum wraps", [] { return tt::token_index(16, SIZE_MAX - 8); }, 0,
       &tokens_refused},
  };
  for (const auto& c : cases) {
    try {
      const uint32_t offset = c.check();
      EXPECT_EQ(c.refused, nullptr) << c.name << ": accepted";
      EXPECT_EQ(offset, c.offset) << c.name;
    } catch (const Panic& panic) {
      ASSERT_NE(c.refused, nullptr) << c.name << ": refused with " << panic.message;
      EXPECT_EQ(panic.message, to_str(*c.refused)) << c.name;
    }
  }
}

// ---- The C entry point under failed allocations -------------------------------------------

constexpr const char kOutOfMemory[] = "quillmark: out of memory while expanding #[derive(Display)]";

struct Records {
  std::vector<qm_in_token> tokens;
  std::string text;
};

// Input records as the bridge builds them.
Records records_of(const tt::TokenStream& ts) {
  Records r;
  for (const tt::Token& t : ts.tokens()) {
    qm_in_token in{};
    in.kind = static_cast<uint8_t>(t.kind);
    if (t.kind == tt::Kind::Ident || t.kind == tt::Kind::Literal) {
      in.text_offset = static_cast<uint32_t>(r.text.size());
      in.text_len = t.text_len;
      r.text += to_std(ts.text(t));
    } else if (t.kind == tt::Kind::Punct) {
      in.ch = static_cast<uint8_t>(t.ch);
      in.aux = t.spacing == tt::Spacing::Joint ? QM_JOINT : QM_ALONE;
    } else {
      in.aux = static_cast<uint8_t>(t.delim);
    }
    r.tokens.push_back(in);
  }
  return r;
}

// Everything a result says, as text: the status, the message, every record and its text.
std::string describe(const qm_result& r) {
  std::string out = std::to_string(r.status) + " " + std::string(r.message, r.message_len);
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    for (uint64_t field : {uint64_t{t.kind}, uint64_t{t.aux}, uint64_t{t.ch}, uint64_t{t.flags},
                           uint64_t{t.span_loc}, uint64_t{t.span_ctx}, uint64_t{t.source}}) {
      out += " " + std::to_string(field);
    }
    if (t.kind == QM_IDENT || t.kind == QM_LITERAL) {
      out += " `" + std::string(r.text + t.text_offset, t.text_len) + "`";
    }
  }
  return out;
}

// The derive, with the Nth, 2Nth, ... allocation failing for every N up to the number of
// allocations it makes: it ends in the out-of-memory panic or in the result it gives when
// nothing fails, and frees every block (a derive panic and an internal error build their
// message in allocated memory too).
TEST(Entry, FailedAllocationsEndInTheOutOfMemoryPanicOrTheFullResult) {
  const std::string oom = "1 " + std::string(kOutOfMemory);
  std::vector<std::pair<std::string, Records>> cases;
  for (const char* src : {
           "/// Could not open {path}: {reason}\nstruct OpenError { path: String, reason: u8 }",
           "/// Invalid configuration\n#[prefix_enum_doc_attributes]\nenum ConfigError<V> "
           "{ /// missing key {key:?}\nMissing { key: &'static str }, /// {1:>4} is out of "
           "range for {0}\nOutOfRange(&'static str, V) }",
           "/// m\nstruct S<'a, T: Clone>(&'a T) where (T): Copy, [T; 2]: Clone;",
           "/// {f0} {f3:?} {f7:>4} {f11} {f15}\nstruct Many { f0: u8, f1: u8, f2: u8, f3: u8, "
           "f4: u8, f5: u8, f6: u8, f7: u8, f8: u8, f9: u8, f10: u8, f11: u8, f12: u8, f13: u8, "
           "f14: u8, f15: u8 }",
           "/// a\n/// b\nstruct TwoDocLines;",
           "/// m\nunion U { a: u8 }",
           "struct Broken(u8 u8);",
       }) {
    cases.emplace_back(src, records_of(testing::lex(src).tokens));
  }
  Records unbalanced;
  unbalanced.tokens = {{QM_IDENT, 0, 0, 0, 0, 1}, {QM_CLOSE, QM_PAREN, 0, 0, 0, 0}};
  unbalanced.text = "x";
  cases.emplace_back("CLOSE without OPEN", unbalanced);

  for (const auto& [name, in] : cases) {
    auto derive = [&in = in] {
      return qm_derive(in.tokens.data(), in.tokens.size(), in.text.data(), in.text.size());
    };
    qm_result r = derive();
    const std::string reference = describe(r);
    qm_result_free(&r);
    const size_t count = allocations_of([&] {
      qm_result counted = derive();
      heap::disarm();
      qm_result_free(&counted);
    });
    size_t leaks = 0;
    for (size_t every = 1; every <= count; ++every) {
      const size_t blocks = heap::live;
      {
        heap::arm(every);
        qm_result failed = derive();
        heap::disarm();
        const std::string got = describe(failed);
        qm_result_free(&failed);
        if (got != reference) {
          EXPECT_EQ(got, oom) << name << ", every " << every;
        }
      }
      if (heap::live != blocks) ++leaks;
    }
    EXPECT_EQ(leaks, 0u) << name << ": runs that leaked, of " << count;
  }
}

}  // namespace
}  // namespace quillmark
