// The `#[pinned_drop]` entry: whatever does not read as exactly one impl block is answered with
// the impl reader's own error and nothing else, whatever the arguments.
#include <gtest/gtest.h>

#include "macro_test_support.h"
#include "pinned_drop/mod.h"

namespace lk {
namespace {

using testing::compile_errors;
using testing::lex_or_fail;

TEST(PinnedDropEntry, AnythingButOneImplBlockIsTheReadersError) {
  struct Case {
    const char* args;
    const char* item;
    const char* error;
  };
  const Case cases[] = {
      {"", "struct S;", "expected `impl` @ 1:0-1:6 / 1:0-1:6"},
      {"anything at all", "#[doc = \"x\"] pub struct S;",
       "expected `impl` @ 1:13-1:16 / 1:13-1:16"},
      {"", "unsafe fn f() {}", "expected `impl` @ 1:7-1:9 / 1:7-1:9"},
      {"", "impl PinnedDrop for S {} struct T;", "unexpected token @ 1:25-1:31 / 1:25-1:31"},
      {"", "impl PinnedDrop for {}", nullptr},
      {"", "", "unexpected end of input, expected `impl` @ 0:0-0:0 / 0:0-0:0"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const TokenVec args = lex_or_fail(c.args, map);
    const TokenVec out = pinned_drop(args, lex_or_fail(c.item, map));
    const lk::Vec<std::string> errors = compile_errors(out, map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(out);
    if (c.error) {
      EXPECT_EQ(errors[0], c.error) << c.item;
    }
  }
}

}  // namespace
}  // namespace lk
