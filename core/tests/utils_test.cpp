// Attribute search, visibility downgrade and respanning.
#include <gtest/gtest.h>

#include "macro_test_support.h"
#include "syntax/parser.h"
#include "syntax_test_support.h"
#include "testing/token_dump.h"
#include "utils/attributes.h"
#include "utils/respan.h"
#include "utils/visibility.h"

namespace lk {
namespace {

using testing::lex_or_fail;

// The attributes of `source` (attributes only), read as a list; each `$N` in it is an invisible
// group holding `fragments[N]`, as `#[$m]` with `$m:meta` reaches a macro.
struct Attributes {
  // Lexes the text with its fragments, parses the tokens as outer attributes and gathers the list
  // the searches run on. A lex error, a parse error or leftover tokens fail the calling test
  // through non-fatal checks, so construction still runs to its end.
  explicit Attributes(std::string_view text, const lk::Vec<std::string>& fragments = {})
      : source(syntax_testing::lex_with_fragments(text, fragments)) {
    EXPECT_TRUE(source.lex_error.empty()) << std::string(text) << ": " << source.lex_error;
    int depth = 0;
    ParseStream input(source.tokens, Span::call_site(), &depth);
    Result<lk::Vec<NodePtr>> read = parse_outer_attributes(input);
    EXPECT_TRUE(read.ok() && input.at_end()) << std::string(text);
    if (read) holder = std::move(read).value();
    // Built from the member after the move, not from the local result, so the list is taken from
    // nodes that stay with this object for as long as the test uses it.
    list = attributes_of(holder);
  }
  // Kept whole because its map is needed later to turn an error's spans into line and column text.
  syntax_testing::Source source;
  lk::Vec<NodePtr> holder;
  AttributeList list;
};

// The result has three outcomes: an index into the list, no match, or an error. All three are
// flattened to one string so that a single table can cover them.
TEST(PositionExact, FindsTheOneBareAttributeOrReportsTheFirstFault) {
  struct Case {
    const char* attributes;
    const char* expected;  // "3", "none", or "message @ start / end"
    // Defaults to empty, so rows without a `$N` can leave it out.
    lk::Vec<std::string> fragments = {};
  };
  // Columns count from 0 and ranges exclude their end. In `#[r#pin] #[pin]` the second `#` is at
  // column 9 and its bracket group covers 10 to 15, hence `1:9-1:10 / 1:10-1:15`. For `#[pin(x)]`
  // the fault is the opening parenthesis alone, 5 to 6.
  const Case cases[] = {
      {"", "none"},
      {"#[doc = \"x\"] #[derive(Debug)]", "none"},
      {"#[doc = \"x\"] #[pin]", "1"},
      {"#[a::pin] #[::pin] #[pin::a] #[pin]", "3"},
      // A raw name and a `$m:meta` fragment are the name they hold, as rustc reads them (a
      // fragment is lexed apart: its columns count from its own start).
      {"#[doc = \"x\"] #[r#pin]", "1"},
      {"#[doc = \"x\"] #[$0]", "1", {"pin"}},
      {"#[$0] #[$1]", "none", {"a::pin", "pin::a"}},
      {"#[r#pin] #[pin]", "duplicate #[pin] attribute @ 1:9-1:10 / 1:10-1:15"},
      {"#[pin] #[$0]", "duplicate #[pin] attribute @ 1:7-1:8 / 1:8-1:12", {"pin"}},
      {"#[$0]", "unexpected token in attribute @ 1:3-1:4 / 1:3-1:4", {"pin(x)"}},
      {"#[$0]", "unexpected token in attribute @ 1:4-1:5 / 1:4-1:5", {"pin = 1"}},
      {"#[pin] #[pin]", "duplicate #[pin] attribute @ 1:7-1:8 / 1:8-1:13"},
      {"#[pin] #[pin] #[pin]", "duplicate #[pin] attribute @ 1:7-1:8 / 1:8-1:13"},
      {"#[pin(x)]", "unexpected token in attribute @ 1:5-1:6 / 1:5-1:6"},
      {"#[pin = 1]", "unexpected token in attribute @ 1:6-1:7 / 1:6-1:7"},
      {"#[pin[x]]", "unexpected token in attribute @ 1:5-1:6 / 1:5-1:6"},
      {"#[pin{x}]", "unexpected token in attribute @ 1:5-1:6 / 1:5-1:6"},
      // The duplicate test comes before the form test.
      {"#[pin] #[pin(x)]", "duplicate #[pin] attribute @ 1:7-1:8 / 1:8-1:16"},
      {"#[pin(x)] #[pin]", "unexpected token in attribute @ 1:5-1:6 / 1:5-1:6"},
  };
  for (const Case& c : cases) {
    Attributes attrs(c.attributes, c.fragments);
    Result<std::optional<size_t>> found = position_exact(attrs.list, "pin");
    std::string got;
    if (!found) {
      // Only the first message is compared, which for three `#[pin]` is the one at the second.
      const Message& m = found.error().messages.front();
      got = m.text + " @ " + describe(attrs.source.map, m.start) + " / " +
            describe(attrs.source.map, m.end);
    } else {
      // The first `*` unwraps the result, the second the optional index.
      got = found->has_value() ? std::to_string(**found) : "none";
    }
    EXPECT_EQ(got, c.expected) << c.attributes;
  }
}

TEST(Find, ReturnsTheFirstAttributeOfTheNameInAnyForm) {
  Attributes attrs("#[a::pin] #[::pin] #[pin(x)] #[pin]");
  const Node* found = find(attrs.list, "pin");
  ASSERT_NE(found, nullptr);
  // Compared by pointer, so it must be the very node at index 2: the two paths before it do not
  // match, and the bare `#[pin]` after it is not preferred over the form with arguments.
  EXPECT_EQ(found, attrs.list[2]);
  EXPECT_EQ(find(attrs.list, "latchkit"), nullptr);
  // Through a `$m:meta` fragment, and under a raw name.
  Attributes forwarded("#[doc = \"x\"] #[$0] #[r#latchkit]", {"pin(x)"});
  EXPECT_EQ(find(forwarded.list, "pin"), forwarded.list[1]);
  EXPECT_EQ(find(forwarded.list, "latchkit"), forwarded.list[2]);
}

TEST(DetermineVisibility, DowngradesPlainPubOnly) {
  struct Case {
    const char* visibility;
    const char* expected;
  };
  const Case cases[] = {
      {"pub", "pub(crate)"},
      {"pub(crate)", "pub(crate)"},
      {"pub(self)", "pub(self)"},
      {"pub(super)", "pub(super)"},
      {"pub(in crate::a)", "pub(in crate::a)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const TokenVec tokens = lex_or_fail(c.visibility, map);
    Result<NodePtr> vis = parse_all(tokens, parse_visibility);
    ASSERT_TRUE(vis.ok()) << c.visibility;
    const TokenVec out = to_tokens(*determine_visibility(**vis));
    // The expected text is lexed into its own map; that is harmless because `same_tokens` ignores
    // spans.
    SourceMap scratch;
    EXPECT_TRUE(same_tokens(out, lex_or_fail(c.expected, scratch))) << to_string(out);
    if (std::string_view(c.visibility) == "pub") {
      // All three trees point at the user's `pub`.
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[0].span(), tokens[0].span());
      EXPECT_EQ(out[1].span(), tokens[0].span());
      // The group's first inner token is `crate`, which the user never wrote.
      EXPECT_EQ(out[1].stream()[0].span(), tokens[0].span());
    } else {
      // Unlike `same_tokens`, `==` compares spans too, so these forms must come back with their
      // original positions.
      EXPECT_TRUE(out == tokens) << "changed: " << c.visibility;
    }
  }
}

// `$vis` with `pub` reaches the derive as an invisible group: it is lowered like the plain `pub`.
TEST(DetermineVisibility, LooksThroughAVisFragment) {
  for (const char* fragment : {"pub", "pub(super)", ""}) {
    const syntax_testing::Source source = syntax_testing::lex_with_fragments("$0", {fragment});
    Result<NodePtr> vis = parse_all(source.tokens, parse_visibility);
    ASSERT_TRUE(vis.ok()) << fragment;
    const TokenVec out = to_tokens(*determine_visibility(**vis));
    if (std::string_view(fragment) == "pub") {
      SourceMap scratch;
      EXPECT_TRUE(same_tokens(out, lex_or_fail("pub(crate)", scratch))) << to_string(out);
      // The input's only tree is the invisible group, so the user's `pub` is the first token
      // inside it.
      EXPECT_EQ(out[0].span(), source.tokens[0].stream()[0].span());
    } else {
      // The invisible group itself must survive here, even when it holds nothing.
      EXPECT_TRUE(out == source.tokens) << "changed: " << fragment;
    }
  }
}

TEST(Respan, SetsTopLevelSpansAndGroupDelimitersOnly) {
  SourceMap map;
  const Span target = Span::at(999);
  EXPECT_TRUE(respan_tokens({}, target).empty());

  const TokenVec group = lex_or_fail("(a, b)", map);
  const TokenVec out = respan_tokens(group, target);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].span_open(), target);
  EXPECT_EQ(out[0].span_close(), target);
  // Equality includes spans, so this shows that `a`, `,` and `b` kept theirs.
  EXPECT_TRUE(out[0].stream() == group[0].stream());

  // Lexes to nine trees, since a lifetime is a `'` and a name: `Foo`, `<`, `'`, `a`, `,`, `T`,
  // `,`, the bracket group at index 7, and `>`.
  const TokenVec path = lex_or_fail("Foo<'a, T, [u8; 4]>", map);
  Result<NodePtr> ty = parse_all(path, parse_type);
  ASSERT_TRUE(ty.ok());
  const TokenVec moved = to_tokens(*respan(**ty, target));
  ASSERT_EQ(moved.size(), path.size());
  for (const TokenTree& t : moved) EXPECT_EQ(t.span(), target) << to_string(t);
  // Inside the brackets, `u8 ; 4` keep their spans.
  EXPECT_TRUE(moved[7].stream() == path[7].stream());
}

}  // namespace
}  // namespace lk
