#include "support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quillmark::testing {
namespace {

bool updating() {
  const char* update = std::getenv("UPDATE_EXPECT");
  return update != nullptr && std::string_view(update) == "1";
}

// Appends `body` as lines. Control characters other than line feeds and tabs show as their
// pictures (U+2400 + code, so a CR is `␍`): a file of plain lines, whatever the source held,
// that no editor or line-ending conversion changes.
void append_block(std::string& out, std::string_view body) {
  for (char ch : body) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      const unsigned picture = c == 0x7F ? 0x2421 : 0x2400 + c;  // three UTF-8 bytes
      out.push_back(static_cast<char>(0xE0 | picture >> 12));
      out.push_back(static_cast<char>(0x80 | (picture >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (picture & 0x3F)));
    } else {
      out.push_back(ch);
    }
  }
  if (!body.empty() && body.back() != '\n') out.push_back('\n');
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `TitleCase` as `title_case`.
std::string snake_case(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c) && i > 0) {
      const auto before = static_cast<unsigned char>(name[i - 1]);
      const bool next_lower =
          i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
      // `AMacro` is `a_macro`: a capital starts a word after a lower-case letter or digit, or
      // when it is the last capital before a lower-case one.
      if (std::islower(before) || std::isdigit(before) || (std::isupper(before) && next_lower)) {
        out.push_back('_');
      }
    }
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

// `expected` against `actual`, line by line: `- ` lines only in expected, `+ ` lines only in
// actual, each hunk with up to three lines of context and headed by its line numbers.
std::string line_diff(std::string_view expected, std::string_view actual) {
  const std::vector<std::string_view> a = split_lines(expected);
  const std::vector<std::string_view> b = split_lines(actual);
  // The common head and tail need no table; the longest common subsequence of the lines
  // between them gives the edit.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const size_t n = a.size() - head - tail;
  const size_t m = b.size() - head - tail;
  std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) =
          a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  // The edit as one line per entry: ' ' kept, '-' only expected, '+' only actual, with the
  // 1-based line numbers on both sides.
  struct Line {
    char op;
    std::string_view text;
    size_t a_line, b_line;
  };
  std::vector<Line> edit;
  for (size_t i = 0; i < head; ++i) edit.push_back({' ', a[i], i + 1, i + 1});
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      edit.push_back({' ', a[head + i], head + i + 1, head + j + 1});
      ++i, ++j;
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      edit.push_back({'-', a[head + i], head + i + 1, head + j + 1});
      ++i;
    } else {
      edit.push_back({'+', b[head + j], head + i + 1, head + j + 1});
      ++j;
    }
  }
  for (size_t k = 0; k < tail; ++k) {
    edit.push_back({' ', a[head + n + k], head + n + k + 1, head + m + k + 1});
  }
  // Every change is shown with up to three unchanged lines on each side; a run of shown
  // lines is one hunk.
  constexpr size_t kContext = 3;
  std::vector<bool> shown(edit.size(), false);
  for (size_t k = 0; k < edit.size(); ++k) {
    if (edit[k].op == ' ') continue;
    const size_t to = std::min(edit.size(), k + kContext + 1);
    for (size_t q = k > kContext ? k - kContext : 0; q < to; ++q) shown[q] = true;
  }
  std::ostringstream out;
  out << "--- expected\n+++ actual\n";
  for (size_t k = 0; k < edit.size(); ++k) {
    if (!shown[k]) continue;
    if (k == 0 || !shown[k - 1]) {
      out << "@@ expected line " << edit[k].a_line << ", actual line " << edit[k].b_line << " @@\n";
    }
    out << edit[k].op << ' ' << edit[k].text << '\n';
  }
  if (!expected.empty() && !actual.empty() &&
      (expected.back() == '\n') != (actual.back() == '\n')) {
    out << "(the final newline differs)\n";
  }
  return out.str();
}

}  // namespace

Golden::Golden() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  path_ = std::filesystem::path(QM_TEST_DATA) / "cpp" / snake_case(test->test_suite_name()) /
          (snake_case(test->name()) + ".txt");
  // The first line says where the file comes from (no absolute path: the file is the same on
  // every machine).
  text_ = std::string("# ") + test->test_suite_name() + "." + test->name() + " in tests/cpp/" +
          std::filesystem::path(test->file()).filename().string() +
          "; UPDATE_EXPECT=1 rewrites this file.\n";
}

Golden::~Golden() {
  // A fatal failure ends a test early; that failure is the one to read.
  if (!checked_ && !::testing::Test::HasFatalFailure()) {
    ADD_FAILURE() << path_.string() << ": cases collected but never checked";
  }
}

void Golden::input(std::string_view source) {
  text_ += "\n=== input\n";
  append_block(text_, source);
}

void Golden::section(std::string_view name, std::string_view body) {
  text_ += "--- ";
  text_ += name;
  text_.push_back('\n');
  append_block(text_, body);
}

void Golden::check() {
  checked_ = true;
  std::string expected;
  bool found = false;
  if (std::ifstream file{path_, std::ios::binary}) {
    expected.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    found = true;
  }
  if (found && expected == text_) return;
  if (updating()) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream file{path_, std::ios::binary | std::ios::trunc};
    file << text_;
    if (!file) ADD_FAILURE() << path_.string() << ": cannot write";
    std::fprintf(stderr, "golden: wrote %s\n", path_.string().c_str());
    return;
  }
  if (!found) {
    ADD_FAILURE() << path_.string() << ": missing (UPDATE_EXPECT=1 writes it); actual:\n" << text_;
    return;
  }
  ADD_FAILURE() << path_.string() << " differs (UPDATE_EXPECT=1 rewrites it):\n"
                << line_diff(expected, text_);
}

}  // namespace quillmark::testing
