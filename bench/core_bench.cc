// Micro-benchmarks of the C entry point on pre-built records: the Rust source of a definition
// is lexed once, flattened into qm_in_token records the way the bridge flattens a
// TokenStream, and each iteration is one qm_derive + qm_result_free, i.e. everything the core
// does per derive. `floor` is the baseline in the same run: rebuilding the records as a
// tt::TokenStream, the least any expansion must do with its input.
//
// Counters: `tokens` is the number of input records, `per_token` the time per record, and for
// the scaling families `per_unit` the time per variant, field, message character or
// placeholder (flat across the sizes when the cost grows linearly).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/abi.h"
#include "ffi/records.h"
#include "tt/lex.h"
#include "tt/token.h"

namespace {

namespace tt = quillmark::tt;

// A definition as the bridge hands it to the core.
using quillmark::testing::Records;

// Lexes and flattens `source`; exits on a definition the core does not expand cleanly, so a
// benchmark never times an error path by accident.
Records prepare(const std::string& source) {
  auto lexed = tt::lex(source);
  if (!lexed.ok()) {
    std::fprintf(stderr, "bench: fixture does not lex:\n%s\n", source.c_str());
    std::exit(2);
  }
  Records records = quillmark::testing::records_of(lexed.value().tokens);
  qm_result r = qm_derive(records.tokens.data(), records.tokens.size(), records.text.data(),
                          records.text.size());
  bool clean = r.status == QM_STATUS_OK;
  for (size_t i = 0; clean && i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    clean = !(t.kind == QM_IDENT &&
              std::string_view(r.text + t.text_offset, t.text_len) == "compile_error");
  }
  if (!clean) {
    std::fprintf(stderr, "bench: fixture does not expand cleanly (%.*s):\n%s\n",
                 static_cast<int>(r.message_len), r.message ? r.message : "", source.c_str());
    std::exit(2);
  }
  qm_result_free(&r);
  return records;
}

void set_counters(benchmark::State& state, const Records& records, double units) {
  using benchmark::Counter;
  const auto per_item = Counter::kIsIterationInvariantRate | Counter::kInvert;
  const double tokens = static_cast<double>(records.tokens.size());
  state.counters["tokens"] = Counter(tokens);
  // kInvert turns "items per second" into seconds per item.
  state.counters["per_token"] = Counter(tokens, per_item);
  if (units > 0) state.counters["per_unit"] = Counter(units, per_item);
}

void run_derive(benchmark::State& state, const Records& records, double units) {
  for (auto _ : state) {
    qm_result r = qm_derive(records.tokens.data(), records.tokens.size(), records.text.data(),
                            records.text.size());
    benchmark::DoNotOptimize(r.token_count);
    qm_result_free(&r);
  }
  set_counters(state, records, units);
}

void run_floor(benchmark::State& state, const Records& records) {
  for (auto _ : state) {
    tt::TokenStream stream;
    stream.reserve(records.tokens.size(), records.text.size());
    for (const qm_in_token& r : records.tokens) {
      const tt::Span span = tt::Span::input(static_cast<uint32_t>(stream.size()));
      const quillmark::Str text(records.text.data() + r.text_offset, r.text_len);
      switch (r.kind) {
        case QM_IDENT:
          stream.push_ident(text, span);
          break;
        case QM_LITERAL:
          stream.push_literal(text, span);
          break;
        case QM_PUNCT:
          stream.push_punct(static_cast<char>(r.ch),
                            r.aux == QM_JOINT ? tt::Spacing::Joint : tt::Spacing::Alone, span);
          break;
        case QM_OPEN:
          stream.open_group(static_cast<tt::Delim>(r.aux), span);
          break;
        default:
          stream.close_group();
          break;
      }
    }
    benchmark::DoNotOptimize(stream.size());
  }
  set_counters(state, records, 0);
}

// --- the fixed shapes ----------------------------------------------------------------------

// One variant of a realistic error enum; the shape cycles with `i`.
std::string variant(int i) {
  const std::string n = std::to_string(i);
  switch (i % 5) {
    case 0:
      return "    /// the input ended early\n    Eof" + n + ",\n";
    case 1:
      return "    /// bad digit {0:?} at offset {1}\n    BadDigit" + n + "(char, usize),\n";
    case 2:
      return "    /// key {key} is missing from section {section}\n    Missing" + n +
             " { key: String, section: &'static str },\n";
    case 3:
      return "    /// value {value:>8} exceeds the limit\n    #[allow(dead_code)]\n    TooLarge" +
             n + " { value: u64, limit: u64 },\n";
    default:
      return "    /// i/o failure: {0}\n    Io" + n + "(std::io::Error),\n";
  }
}

std::string enum_of(int variants) {
  std::string s =
      "/// Parsing the configuration failed\n#[derive(Debug)]\npub enum ConfigError {\n";
  for (int i = 0; i < variants; ++i) s += variant(i);
  return s + "}\n";
}

constexpr const char kUnitStruct[] =
    "/// The connection was closed by the peer\n#[derive(Debug, Clone, Copy)]\n"
    "pub struct ConnectionClosed;\n";

constexpr const char kNamedStruct[] =
    "/// Request {method} to {url} failed with status {status}\n#[derive(Debug)]\n"
    "pub struct RequestError {\n    pub method: &'static str,\n    pub url: String,\n"
    "    pub status: u16,\n    retries: u32,\n    elapsed: std::time::Duration,\n"
    "    headers: Vec<(String, String)>,\n}\n";

constexpr const char kGenericStruct[] =
    "/// {key} maps to {value} (seen {count} times)\n#[derive(Debug)]\n"
    "pub struct Entry<K, V, C>\nwhere\n    Vec<K>: Clone,\n{\n    key: K,\n    value: V,\n"
    "    count: C,\n}\n";

struct Shape {
  const char* name;
  std::string source;
};

std::vector<Shape> shapes() {
  return {
      {"unit_struct", kUnitStruct},
      {"named_struct_6_fields_3_placeholders", kNamedStruct},
      {"generic_struct_3_params_where", kGenericStruct},
      {"enum_20_variants_mixed", enum_of(20)},
      {"enum_200_variants", enum_of(200)},
  };
}

// --- the growing shapes ----------------------------------------------------------------------

// `placeholders` name fields f0, f1, ... in order, or all name the last field when
// `same_field` is set; `message_chars` pads the message with text (0: no padding).
std::string struct_with_fields(int fields, int placeholders, size_t message_chars,
                               bool same_field = false) {
  std::string message;
  for (int i = 0; i < placeholders; ++i) {
    message += "{f" + std::to_string(same_field ? fields - 1 : i) + "} ";
  }
  while (message.size() < message_chars) message += "lorem ipsum ";
  if (message_chars > 0 && message.size() > message_chars) message.resize(message_chars);
  std::string s = "/// " + message + "\npub struct Wide {\n";
  for (int i = 0; i < fields; ++i) s += "    f" + std::to_string(i) + ": u32,\n";
  return s + "}\n";
}

struct Family {
  const char* name;
  std::vector<int> sizes;
  std::string (*make)(int);
};

std::vector<Family> families() {
  return {
      // 4000 as well: it tells a cache effect (per-variant cost levels off) from a
      // superlinear one (it keeps rising).
      {"scale_variants", {10, 100, 1000, 4000}, [](int n) { return enum_of(n); }},
      {"scale_fields", {10, 100, 1000}, [](int n) { return struct_with_fields(n, 1, 8); }},
      // One placeholder, the rest plain text: the message scanner's cost per character.
      {"scale_message_chars",
       {10, 100, 1000, 10000},
       [](int n) { return struct_with_fields(1, 1, static_cast<size_t>(n)); }},
      // 100 fields throughout, so only the number of placeholders changes.
      {"scale_placeholders", {1, 10, 100}, [](int n) { return struct_with_fields(100, n, 0); }},
      // A lookup of each placeholder's binding among the fields would make a message cost
      // placeholders x fields (it once did): these two separate the factors.
      {"scale_placeholders_distinct_of_1000_fields",
       {1, 10, 100, 1000},
       [](int n) { return struct_with_fields(1000, n, 0); }},
      {"scale_placeholders_last_of_1000_fields",
       {1, 10, 100, 1000},
       [](int n) { return struct_with_fields(1000, n, 0, true); }},
      // Unbounded type parameters and as many predicates on other types: a parameter's
      // Display bound was once looked up among all the predicates (bench/scale.py has more).
      {"scale_params_and_predicates",
       {1000, 2000, 4000, 8000},
       [](int n) {
         // Appended piece by piece: g++ 12 warns (-Wrestrict) on `"T" + std::to_string(i)`.
         std::string params, where;
         for (int i = 0; i < n; ++i) {
           const std::string t = std::to_string(i);
           params.append("T").append(t).append(", ");
           where.append("Vec<T").append(t).append(">: Clone, ");
         }
         return std::string("/// generic\npub struct P<")
             .append(params)
             .append(">(PhantomData<(")
             .append(params)
             .append(")>) where ")
             .append(where)
             .append(";\n");
       }},
      // The enum's message, under the prefix flag, was once read again for every variant.
      {"scale_variants_prefix",
       {1000, 2000, 4000, 8000},
       [](int n) { return "#[prefix_enum_doc_attributes]\n" + enum_of(n); }},
  };
}

void register_all() {
  for (const Shape& shape : shapes()) {
    Records records = prepare(shape.source);
    benchmark::RegisterBenchmark((std::string("derive/") + shape.name).c_str(),
                                 [records](benchmark::State& s) { run_derive(s, records, 0); });
    benchmark::RegisterBenchmark((std::string("floor/") + shape.name).c_str(),
                                 [records](benchmark::State& s) { run_floor(s, records); });
  }
  for (const Family& family : families()) {
    std::vector<Records> by_size;
    for (int n : family.sizes) by_size.push_back(prepare(family.make(n)));
    const std::vector<int> sizes = family.sizes;
    auto* b = benchmark::RegisterBenchmark((std::string("derive/") + family.name).c_str(),
                                           [by_size, sizes](benchmark::State& s) {
                                             const int n = static_cast<int>(s.range(0));
                                             for (size_t i = 0; i < sizes.size(); ++i) {
                                               if (sizes[i] == n) run_derive(s, by_size[i], n);
                                             }
                                             s.SetComplexityN(n);
                                           });
    for (int n : family.sizes) b->Arg(n);
    b->Complexity(benchmark::oN);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
