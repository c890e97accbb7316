// A file of every stable form, which rustc accepts (scripts/test.sh checks that), read whole and
// printed back token for token; every kind of node but those only macro fragments make is built.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "syntax/visit_mut.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::read_repo_file;
using syntax_testing::Source;

TEST(EveryKind, StableFormsFileRoundTripsAndBuildsEveryKind) {
  const std::string text = read_repo_file("core/tests/fixtures/forms/stable_forms.rs");
  ASSERT_FALSE(text.empty());
  Source source = lex_source(text);
  ASSERT_TRUE(source.lex_error.empty()) << source.lex_error;
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << syntax_testing::describe_error(source.map, file.error());
  EXPECT_TRUE(to_tokens(**file) == source.tokens);

  NodeCounts counts{};
  count_nodes(**file, counts);
  // Kinds that only invisible groups from `macro_rules!` fragments make, that stand for unstable
  // syntax, or that must never be built at all.
  const std::set<std::string_view> not_from_source = {
      "Invisible",
      "TypeGroup",
      "ExprGroup",
      "PatGroup",
      "ItemGroup",
      "AttributedGroup",
      "Meta",
      "Verbatim",
      // `Tr<N = 3>`: read for the compiler's own tests, not stable.
      "AssocConst",
      // `try { … }` and `box p`: unstable, read where `#[cfg]` may still remove them.
      "ExprTryBlock",
      "PatBox",
  };
  std::string missing;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const std::string_view name = kind_name(static_cast<NodeKind>(k));
    if (counts[k] == 0 && !not_from_source.count(name)) {
      missing += std::string(name) + " ";
    }
  }
  EXPECT_EQ(missing, "") << "kinds never built from the file";
  EXPECT_EQ(counts[static_cast<size_t>(NodeKind::Verbatim)], 0u) << "tokens left unparsed";
}

}  // namespace
}  // namespace lk
