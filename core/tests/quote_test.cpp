// Token templates: filling slots, spans and spacing at the seams, the internal-error path, and the
// span-blind comparison that golden tests rely on.
#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "macro_test_support.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "testing/lexer.h"
#include "testing/source_map.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

// A template's binding knows a call site's argument names by their addresses, which only a
// string literal keeps for good: a name made at run time must not compile.
static_assert(std::is_constructible_v<QuoteArg, const char (&)[2], const TokenVec&>);
static_assert(!std::is_constructible_v<QuoteArg, Str, const TokenVec&>);
static_assert(!std::is_constructible_v<QuoteArg, const char*, const TokenVec&>);
static_assert(!std::is_constructible_v<QuoteArg, const std::string&, const TokenVec&>);

// Source tokens whose spans the map can place.
struct Source {
  SourceMap map;

  TokenVec lex(std::string_view text) {
    Result<TokenVec> tokens = lk::lex(text, map);
    EXPECT_TRUE(tokens.ok()) << std::string(text);
    return tokens ? std::move(tokens).value() : TokenVec{};
  }
};

TokenVec tokens_of(std::string_view text) {
  Result<TokenVec> tokens = lex_at(text, Span::call_site());
  EXPECT_TRUE(tokens.ok()) << std::string(text);
  return tokens ? std::move(tokens).value() : TokenVec{};
}

TEST(Quote, BuildsAStructFromSlotsKeepingTheirSpans) {
  Source source;
  TokenVec vis = source.lex("pub");
  TokenVec name = source.lex("Foo");
  name[0].set_host(17);  // a token that came from the host stays that token
  TokenVec generics = source.lex("<T: Unpin>");
  TokenVec fields = source.lex("a: T,\nb: u8");
  const Span call = source.lex("call")[0].span();

  const TokenVec out =
      quote(call, "#[allow(dead_code)] «vis» struct «name» «generics» { «fields» }",
            {{"vis", vis}, {"name", name[0]}, {"generics", generics}, {"fields", fields}});

  EXPECT_TRUE(same_tokens(out, tokens_of("#[allow(dead_code)] pub struct Foo <T: Unpin> "
                                         "{ a: T, b: u8 }")))
      << dump(out);
  ASSERT_EQ(out.size(), 11u) << dump(out);
  // Fixed tokens, delimiters included, are at the template's span.
  for (const size_t i : {0, 1, 3}) EXPECT_EQ(out[i].span(), call) << i;
  EXPECT_EQ(out[1].span_open(), call);
  EXPECT_EQ(out[1].stream()[0].span(), call);
  EXPECT_EQ(out[10].span_close(), call);
  EXPECT_EQ(out[3].host(), kFresh);
  // Filled tokens keep theirs, and the host marker.
  EXPECT_EQ(describe(source.map, out[2].span()), "1:0-1:3");
  EXPECT_EQ(out[4], name[0]);
  EXPECT_EQ(out[4].host(), 17);
  EXPECT_EQ(describe(source.map, out[5].span()), "1:0-1:1");
  const TokenVec& body = out[10].stream();
  ASSERT_EQ(body.size(), 7u);
  EXPECT_EQ(describe(source.map, body[4].span()), "2:0-2:1");
  EXPECT_EQ(body, fields);
}

TEST(Quote, SlotsRepeatNestAndMayBeEmpty) {
  const TokenVec x = tokens_of("x");
  const TokenVec none;
  const TokenTree one = TokenTree::literal("1", Span::call_site());
  const TokenVec out = quote(Span::call_site(), "fn f(«x»: u8) -> u8 { [«x» + «one»][0] «none» }",
                             {{"x", x}, {"one", one}, {"none", none}});
  EXPECT_EQ(dump(out), dump(tokens_of("fn f(x: u8) -> u8 { [x + 1][0] }")));
  EXPECT_TRUE(quote(Span::call_site(), "").empty());
  // Slot names may be written as the design documents write them, spaces and all.
  const TokenVec named =
      quote(Span::call_site(), "let __result = «owned name» ;", {{"owned name", x}});
  EXPECT_EQ(dump(named), "ident:let ident:__result punct:= ident:x punct:;");
}

TEST(Quote, APunctAgainstASlotJoinsAsTheSameTextWould) {
  struct Case {
    const char* template_text;
    const char* filling;
    const char* tokens;
  };
  const Case cases[] = {
      // `'«name»` makes a lifetime of an identifier.
      {"&'«x» T", "pin", "punct:& punct:'J ident:pin ident:T"},
      // A lifetime's quote is not a punct that `&` joins, as in `&'pin`.
      {"&«x» mut T", "'pin", "punct:& punct:'J ident:pin ident:mut ident:T"},
      {"&«x» mut T", "", "punct:& ident:mut ident:T"},
      {"a =«x»", "= b", "ident:a punct:=J punct:= ident:b"},
      {"a =«x»", "b", "ident:a punct:= ident:b"},
      {"a = «x»", "= b", "ident:a punct:= punct:= ident:b"},
      {"::«x»", "Pin", "punct::J punct:: ident:Pin"},
      {"<«x»>", "T", "punct:< ident:T punct:>"},
      // The filling's own last punct keeps its spacing.
      {"«x»b", "a::", "ident:a punct::J punct:: ident:b"},
  };
  for (const Case& c : cases) {
    const TokenVec filling = tokens_of(c.filling);
    EXPECT_EQ(dump(quote(Span::call_site(), c.template_text, {{"x", filling}})), c.tokens)
        << c.template_text << " with " << c.filling;
  }
}

// The message of the internal error that `make` raises, or "" when it raises none.
template <class F>
std::string internal_error_of(F&& make) {
  try {
    (void)make();
  } catch (const InternalError& e) {
    return e.message;
  }
  return "";
}

TEST(Quote, GeneratorFaultsAreInternalErrorsNeverUserFacingOutput) {
  const Span span = Span::at(3);
  const TokenVec x = tokens_of("x");
  const lk::Vec<TokenVec> list{x, x};
  struct Case {
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {internal_error_of([&] { return quote(span, "a «b»"); }),
       "token template has no argument for «b»"},
      {internal_error_of([&] {
         return quote(span, "a «x»", {{"x", x}, {"y", x}});
       }),
       "token template has no slot «y» for its argument"},
      {internal_error_of([&] {
         return quote(span, "«x»", {{"x", x}, {"x", x}});
       }),
       "token template argument «x» is given twice"},
      {internal_error_of([&] { return quote(span, "a ) b"); }),
       "token template does not lex: unexpected closing delimiter at byte 2"},
      {internal_error_of([&] { return quote(span, "«a"); }),
       "token template does not lex: unterminated placeholder at byte 0"},
      // Templates hold no string literals: the macros' template reader has none.
      {internal_error_of([&] { return quote(span, "#[doc = \"«x»\"]"); }),
       "token template does not lex: text that starts no template token at byte 8"},
      {internal_error_of([&] {
         return quote(span, "«x»", {{"x", list}});
       }),
       "token template list «x» fills a slot that does not repeat"},
      {internal_error_of([&] {
         return quote(span, "«x,*»", {{"x", x}});
       }),
       "token template slot «x» repeats a non-list"},
      {internal_error_of([&] {
         return quote(span, "«x,*» «y»", {{"x", list}});
       }),
       "token template has no argument for «y»"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(Quote, RepetitionSlotsSeparateTheirPiecesAndNodesPrintThemselves) {
  Source source;
  const lk::Vec<TokenVec> fields{source.lex("a: u8"), source.lex("b: T"), source.lex("c: ()")};
  const lk::Vec<TokenVec> none;
  const Span call = Span::at(9);
  const TokenVec out = quote(
      call, "struct S { «fields,*» } fn f() { «stmts*» } («none,*») [«ended,*,»] {«none2,*,»}",
      {{"fields", fields}, {"stmts", fields}, {"none", none}, {"ended", fields}, {"none2", none}});
  EXPECT_EQ(dump(out), dump(tokens_of("struct S { a: u8, b: T, c: () } fn f() { a: u8 b: T c: () } "
                                      "() [a: u8, b: T, c: (),] {}")));
  // The separators are fixed tokens of the template; the pieces keep their spans.
  const TokenVec& body = out[2].stream();
  EXPECT_EQ(body[3].span(), call);
  EXPECT_EQ(describe(source.map, body[4].span()), "1:0-1:1");

  Result<NodePtr> ty = parse_all(source.lex("Vec<u8>"), parse_type);
  ASSERT_TRUE(ty.ok());
  const Node* absent = nullptr;
  const TokenVec filled =
      quote(call, "let x: «ty» = «absent» Vec::new();", {{"ty", **ty}, {"absent", absent}});
  EXPECT_EQ(dump(filled), dump(tokens_of("let x: Vec<u8> = Vec::new();")));
  EXPECT_EQ(filled[3], to_tokens(**ty)[0]);
}

TEST(Quote, NodeArgumentsPrintWhenFilledHoweverMany) {
  // More nodes than a filling prints in place, one of them in two slots (copied into the first,
  // moved into the last), a null one, and a punct against a node's slot that must see its tokens.
  Source source;
  Result<NodePtr> a = parse_all(source.lex("A"), parse_type);
  Result<NodePtr> b = parse_all(source.lex("&'b B"), parse_type);
  Result<NodePtr> c = parse_all(source.lex("C<u8>"), parse_type);
  Result<NodePtr> d = parse_all(source.lex("[D; 2]"), parse_type);
  Result<NodePtr> e = parse_all(source.lex("(E,)"), parse_type);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok() && e.ok());
  const Node* absent = nullptr;
  const TokenVec name = tokens_of("f");
  const TokenVec out =
      quote(Span::call_site(), "fn «name»(x: «a», y: &«b», z: «c») -> («d», «e», «a») { «none» }",
            {{"a", **a},
             {"name", name},
             {"b", **b},
             {"c", **c},
             {"none", absent},
             {"d", **d},
             {"e", **e}});
  EXPECT_EQ(dump(out), dump(tokens_of("fn f(x: A, y: &&'b B, z: C<u8>) -> ([D; 2], (E,), A) {}")));
  // `&` against a slot that begins with a punct joins it, as `&&'b B` would lex.
  const TokenVec& params = out[2].stream();
  EXPECT_EQ(params[6].spacing(), Spacing::Joint);
  // Each node's tokens keep their own spans, in both of its slots.
  EXPECT_EQ(params[2], to_tokens(**a)[0]);
  EXPECT_EQ(out[5].stream().back(), to_tokens(**a)[0]);
}

TEST(Quote, TheDesignsTemplatesFillWithoutFault) {
  const TokenVec name = tokens_of("Foo");
  const TokenVec ty = tokens_of("Foo<T>");
  const TokenVec generics = tokens_of("<'pin, T>");
  const TokenVec where = tokens_of("where Foo<T>: 'pin");
  const TokenVec lt = tokens_of("'pin");
  const TokenVec vis = tokens_of("pub(crate)");
  const TokenVec colon = tokens_of(":");
  const TokenVec none;
  const Span cs = Span::call_site();
  const TokenVec outputs[] = {
      quote(cs,
            "#[derive(::latchkit::__private::__LatchkitInternalDerive)] "
            "#[pin(__private(«args»))] «body»",
            {{"args", none}, {"body", name}}),
      quote(cs, "«vis» «name» «colon» ::latchkit::__private::Pin<&«lt» mut («ty»)> ,",
            {{"vis", vis}, {"name", name}, {"colon", colon}, {"lt", lt}, {"ty", ty}}),
      quote(cs, "«name» «colon» _latchkit::__private::Pin::new_unchecked(«binding») ,",
            {{"name", name}, {"colon", colon}, {"binding", name}}),
      quote(cs, "impl «generics» _latchkit::__private::Unpin for «ty» «where» {}",
            {{"generics", generics}, {"ty", ty}, {"where", where}}),
      quote(cs,
            "#[allow(unused_qualifications)] #[allow(clippy::semicolon_if_nothing_returned)] "
            "const _: () = { extern crate latchkit as _latchkit; «scoped» };",
            {{"scoped", name}}),
      quote(cs, "fn __drop_inner<'«lt»>(__self: &'«lt» mut Self) -> &'«lt» u8 { loop {} }",
            {{"lt", name}}),
  };
  for (const TokenVec& out : outputs) {
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(testing::mentions_compile_error(out)) << to_string(out);
  }
  EXPECT_TRUE(same_tokens(
      outputs[1], tokens_of("pub(crate) Foo: ::latchkit::__private::Pin<&'pin mut (Foo<T>)> ,")))
      << dump(outputs[1]);
}

TEST(SameTokens, IgnoresSpansAndHostsButNothingElse) {
  Source source;
  TokenVec a = source.lex("fn r#f(x: &'a u8) -> u8 { x += 1 }");
  TokenVec b = tokens_of("fn r#f(x: &'a u8) -> u8 { x += 1 }");
  a[0].set_host(4);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(same_tokens(a, b));
  for (const char* other : {"fn f(x: &'a u8) -> u8 { x += 1 }",         // raw flag
                            "fn r#f(x: &'a u8) -> u8 { x + = 1 }",      // spacing
                            "fn r#f[x: &'a u8] -> u8 { x += 1 }",       // delimiter
                            "fn r#f(x: &'a u16) -> u8 { x += 1 }",      // text, inside a group
                            "fn r#f(x: &'a u8) -> u8 { x += \"1\" }",   // kind
                            "fn r#f(x: &'a u8) -> u8 { x += 1 } x"}) {  // length
    EXPECT_FALSE(same_tokens(a, tokens_of(other))) << other;
  }
}

TEST(Dump, ShowsWhatToStringLeavesOut) {
  TokenVec tokens = tokens_of("r#type 'a x+=[1] {} \"s\"");
  tokens.push_back(TokenTree::group(Delimiter::None, tokens_of("y"), Span::call_site()));
  EXPECT_EQ(dump(tokens),
            "ident:r#type punct:'J ident:a ident:x punct:+J punct:= group:[literal:1] group:{} "
            "literal:\"s\" group:<none>(ident:y)");
}

}  // namespace
}  // namespace lk
