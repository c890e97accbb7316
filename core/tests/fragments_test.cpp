// Fragments from `macro_rules!` spelled out as parentheses before generated groups take them in.
#include "utils/fragments.h"

#include <gtest/gtest.h>

#include "pinned_drop/mod.h"
#include "syntax/quote.h"
#include "syntax_test_support.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

TEST(Fragments, TypesExpressionsAndPatternsGetParenthesesWhereTheGrammarHasThem) {
  struct Case {
    const char* source;
    lk::Vec<std::string> fragments;
    const char* expected;
  };
  const Case cases[] = {
      {"{ let x: & $0 = y * $1; }",
       {"dyn A + Send", "1 + 2"},
       "{ let x: & (dyn A + Send) = y * (1 + 2); }"},
      {"{ let $0 = y; match z { $0 => {} } }",
       {"A | B"},
       "{ let (A | B) = y; match z { (A | B) => {} } }"},
      {"{ $0; }", {"f(1)"}, "{ (f(1)); }"},
      // No parenthesised form, or none needed: generic arguments (maybe const ones), attribute
      // values, range bounds.
      {"{ let _: Foo<$0> = f::<$0>(); }", {"N"}, "{ let _: Foo<$0> = f::<$0>(); }"},
      {"{ #[doc = $0] fn f() {} }", {"\"x\""}, "{ #[doc = $0] fn f() {} }"},
      {"{ match x { $0..=9 => {} } }", {"1"}, "{ match x { $0..=9 => {} } }"},
      // A literal is one token however it is read, and `N<-(1)>` would be no const argument;
      // anything else in an operand's place, `-1` included, is grouped.
      {"{ let _: N<-$0> = y * $0; }", {"1"}, "{ let _: N<-$0> = y * $0; }"},
      {"{ let _ = y * $0; }", {"-1"}, "{ let _ = y * (-1); }"},
  };
  for (const Case& c : cases) {
    syntax_testing::Source source = syntax_testing::lex_with_fragments(c.source, c.fragments);
    ASSERT_TRUE(source.lex_error.empty()) << source.lex_error;
    Result<NodePtr> block = parse_all(source.tokens, parse_block);
    ASSERT_TRUE(block.ok()) << c.source;
    parenthesize_fragments(**block);
    // Where a fragment stays, the expected text names it as the input did.
    const syntax_testing::Source want = syntax_testing::lex_with_fragments(c.expected, c.fragments);
    EXPECT_EQ(dump(to_tokens(**block)), dump(want.tokens)) << c.source;
  }
}

// A drop body moves into a function of its own, inside groups the rewrite builds.
TEST(Fragments, ADropBodyFromMacroRulesKeepsItsGrouping) {
  const syntax_testing::Source source = syntax_testing::lex_with_fragments(
      "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) { let x = $0 * 2; let $1 = x; } }",
      {"1 + 2", "3 | 4"});
  ASSERT_TRUE(source.lex_error.empty()) << source.lex_error;
  const std::string out = to_string(pinned_drop({}, source.tokens));
  EXPECT_NE(
      out.find(to_string(*lex_at("let x = (1 + 2) * 2; let (3 | 4) = x;", Span::call_site()))),
      std::string::npos)
      << out;
}

}  // namespace
}  // namespace lk
