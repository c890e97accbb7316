// The token model: regrouping that gives back the host's group, spans, comparison, the text
// form, and the compile-error invocations that errors leave as.
#include "syntax/token.h"

#include <gtest/gtest.h>

#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax_test_support.h"
#include "testing/lexer.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

TokenVec tokens_of(std::string_view text, Span span = Span::call_site()) {
  Result<TokenVec> tokens = lex_at(text, span);
  EXPECT_TRUE(tokens.ok()) << std::string(text);
  return tokens ? std::move(tokens).value() : TokenVec{};
}

TEST(Regroup, GivesBackTheOriginalGroupWhenNothingChanged) {
  TokenTree group = tokens_of("(a, (b))", Span::at(1))[0];
  group.set_host(9);
  const TokenVec same = group.stream();
  const TokenTree back = TokenTree::regroup(group, same);
  EXPECT_EQ(back.host(), 9);
  EXPECT_EQ(&back.stream(), &group.stream());

  // Any change, however small, makes a fresh group at the original's spans.
  TokenVec changed = group.stream();
  changed[0].set_span(Span::at(2));
  const TokenTree fresh = TokenTree::regroup(group, changed);
  EXPECT_EQ(fresh.host(), kFresh);
  EXPECT_EQ(fresh.span(), Span::at(1));
  EXPECT_EQ(fresh.delimiter(), Delimiter::Parenthesis);
  EXPECT_EQ(fresh.stream(), changed);

  TokenVec shorter = group.stream();
  shorter.pop_back();
  EXPECT_EQ(TokenTree::regroup(group, shorter).host(), kFresh);

  // An inner group rebuilt with equal content is a different tree, so the outer one is too.
  TokenVec rebuilt = group.stream();
  rebuilt[2] = TokenTree::group(Delimiter::Parenthesis, rebuilt[2].stream(), rebuilt[2].span());
  EXPECT_EQ(TokenTree::regroup(group, rebuilt).host(), kFresh);
}

TEST(TokenTree, SetSpanCoversBothDelimitersAndEqualityComparesSpans) {
  TokenTree group =
      TokenTree::group(Delimiter::Brace, tokens_of("x"), Span::at(1), Span::at(2), Span::at(3));
  EXPECT_EQ(group.span_open(), Span::at(2));
  EXPECT_EQ(group.span_close(), Span::at(3));
  TokenTree moved = group;
  moved.set_span(Span::at(5));
  EXPECT_EQ(moved.span_open(), Span::at(5));
  EXPECT_EQ(moved.span_close(), Span::at(5));
  EXPECT_FALSE(moved == group);
  EXPECT_TRUE(same_tokens(moved, group));
  EXPECT_TRUE(TokenTree::ident("a", Span::at(1)) == TokenTree::ident("a", Span::at(1)));
  EXPECT_FALSE(TokenTree::ident("a", Span::at(1)) == TokenTree::ident("a", Span::at(1), true));
  EXPECT_FALSE(TokenTree::punct('+', Spacing::Joint, {}) ==
               TokenTree::punct('+', Spacing::Alone, {}));
  EXPECT_TRUE(TokenTree::ident("a", {}).is_ident("a"));
  EXPECT_FALSE(TokenTree::ident("a", {}, true).is_ident("a"));
}

// Copies share a group's payload: respanning one leaves the others as they were, and respanning a
// group to the spans it has keeps its very content, which regroup needs to give the group back.
// A tree moved from is an empty punctuation tree, whatever it was.
TEST(TokenTree, CopiesShareNothingThatChanges) {
  const TokenTree group =
      TokenTree::group(Delimiter::Brace, tokens_of("x y"), Span::at(1), Span::at(2), Span::at(3));
  TokenTree copy = group;
  copy.set_span(Span::at(5));
  EXPECT_EQ(group.span(), Span::at(1));
  EXPECT_EQ(group.span_open(), Span::at(2));
  EXPECT_EQ(group.span_close(), Span::at(3));
  EXPECT_EQ(copy.span_close(), Span::at(5));
  EXPECT_EQ(copy.stream(), group.stream());

  TokenTree inner = TokenTree::group(Delimiter::Bracket, tokens_of("z"), Span::at(4));
  const TokenTree outer = TokenTree::group(Delimiter::Parenthesis, {inner}, Span::at(6));
  const TokenVec* content = &inner.stream();
  inner.set_span(Span::at(4));
  EXPECT_EQ(&inner.stream(), content);
  EXPECT_EQ(&TokenTree::regroup(outer, {inner}).stream(), &outer.stream());
  inner.set_span(Span::at(7));
  EXPECT_NE(&TokenTree::regroup(outer, {inner}).stream(), &outer.stream());
  EXPECT_EQ(outer.stream()[0].span_open(), Span::at(4));

  for (TokenTree tree : {TokenTree::ident("a", Span::at(1)), group}) {
    const TokenTree taken = std::move(tree);
    EXPECT_FALSE(taken.is_punct());
    // NOLINTNEXTLINE(bugprone-use-after-move): what a move leaves is the point
    EXPECT_TRUE(tree.is_punct() && tree.text().empty() && tree.stream().empty());
  }
}

// Generators append piece after piece to one sequence; growth for each piece exactly made a
// 10,000-field struct quadratic. Appending 10,000 single tokens may move the storage only as often
// as doubling does, and keeps every token in order.
TEST(Extend, GrowsGeometricallyAndKeepsOrder) {
  for (const bool moved : {true, false}) {
    TokenVec out = tokens_of("a");
    size_t moves = 0;
    const TokenTree* storage = out.data();
    for (size_t i = 0; i < 10000; ++i) {
      TokenVec piece;
      piece.push_back(TokenTree::ident(i % 2 == 0 ? "b" : "c", Span::at(1)));
      if (moved) {
        extend(out, std::move(piece));
      } else {
        extend(out, static_cast<const TokenVec&>(piece));
      }
      if (out.data() != storage) ++moves;
      storage = out.data();
    }
    ASSERT_EQ(out.size(), 10001u) << moved;
    EXPECT_LE(moves, 20u) << moved;
    EXPECT_TRUE(out[0].is_ident("a"));
    for (size_t i = 0; i < 10000; ++i) ASSERT_TRUE(out[i + 1].is_ident(i % 2 == 0 ? "b" : "c"));
  }
}

TEST(Span, JoinRunsFromTheFirstToTheLast) {
  EXPECT_EQ(join(Span::at(3), Span::at(8)), (Span{3, 8}));
  EXPECT_TRUE(join(Span::at(3), Span::at(8)).is_joined());
  EXPECT_EQ(join(Span{1, 4}, Span{6, 9}), (Span{1, 9}));
  EXPECT_FALSE(Span::call_site().is_joined());
}

TEST(ToString, SpacesAsRustIsRead) {
  const syntax_testing::Case cases[] = {
      {"a+=b", "a += b"},
      {"fn r#f(x: u8) {}", "fn r#f (x : u8) {}"},
      {"'a: loop", "'a : loop"},
      {"[1, \"s\"]", "[1 , \"s\"]"},
  };
  syntax_testing::expect_texts(cases,
                               [](const char* source) { return to_string(tokens_of(source)); });
  TokenVec none = {TokenTree::group(Delimiter::None, tokens_of("a b"), {})};
  EXPECT_EQ(to_string(none), "a b");
}

TEST(CompileErrors, PathAtTheStartAndTheMessageAtTheEnd) {
  const Error error = Error::between(Span::at(1), Span::at(4), "bad \"x\"\n\\");
  const TokenVec out = to_compile_errors(error);
  EXPECT_EQ(dump(out),
            "punct::J punct:: ident:core punct::J punct:: ident:compile_error punct:! "
            "group:{literal:\"bad \\\"x\\\"\\n\\\\\"}");
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span(), Span::at(1)) << i;
  EXPECT_EQ(out[7].span(), Span::at(4));
  EXPECT_EQ(out[7].stream()[0].span(), Span::at(4));

  EXPECT_EQ(string_literal_text(std::string("\t\r\0\x01\x7f", 5)), "\"\\t\\r\\0\\u{1}\\u{7f}\"");
  TokenVec spanned = tokens_of("a b c");
  spanned[0].set_span(Span::at(6));
  spanned[2].set_span(Span::at(7));
  const Message m = Error::spanned_to(spanned, "x").messages.front();
  EXPECT_EQ(m.start, Span::at(6));
  EXPECT_EQ(m.end, Span::at(7));
  EXPECT_EQ(Error::spanned_to(TokenVec{}, "x").messages.front().start, Span::call_site());
}

}  // namespace
}  // namespace lk
