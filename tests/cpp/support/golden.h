// Golden files: a test's whole output, case by case, compared with a file under
// tests/data/cpp/ named after the running test, in snake_case: the test Struct.BindingPatterns
// reads struct/binding_patterns.txt. With UPDATE_EXPECT=1 in the environment the test writes
// the file instead (as `UPDATE_EXPECT=1 cargo test --test ui` does for the Rust fixtures);
// read the diff before committing it, the file is the reference.
//
// A file is a line naming the test, then a list of cases, each an `=== input` section (the
// source the case starts from) followed by `--- NAME` sections (the text, the spans, a panic).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark::testing {

class Golden {
 public:
  // The file of the running test.
  Golden();
  Golden(const Golden&) = delete;
  Golden& operator=(const Golden&) = delete;
  // Fails the test if check() was never called (and no assertion ended it early), so that no
  // case is collected for nothing.
  ~Golden();

  // Starts a case.
  void input(std::string_view source);
  void section(std::string_view name, std::string_view body);

  // Compares what was added with the file, or writes the file under UPDATE_EXPECT=1. A
  // difference fails the test with a line diff.
  void check();

 private:
  std::filesystem::path path_;
  std::string text_;
  bool checked_ = false;
};

}  // namespace quillmark::testing
