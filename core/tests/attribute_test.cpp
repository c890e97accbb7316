// The `#[latchkit]` attribute: the re-emitted item, token for token and span for span, and each of
// its errors with the range it underlines.
#include <gtest/gtest.h>

#include "latchkit/mod.h"
#include "macro_test_support.h"

namespace lk {
namespace {

using testing::compile_errors;
using testing::lex_or_fail;

struct Expansion {
  const char* args;
  const char* item;
  const char* expected;
};

TEST(Attribute, InsertsDeriveAndCarrierAfterTheItemsOwnAttributes) {
  const Expansion cases[] = {
      {"", "struct Foo { #[pin] a: u8 }",
       "#[derive(::latchkit::__private::__LatchkitInternalDerive)] #[pin(__private())] "
       "struct Foo { #[pin] a: u8 }"},
      {"PinnedDrop, project = Proj", "pub enum E<T> { A(#[pin] T), B }",
       "#[derive(::latchkit::__private::__LatchkitInternalDerive)] "
       "#[pin(__private(PinnedDrop, project = Proj))] pub enum E<T> { A(#[pin] T), B }"},
      {"", "/// docs\n#[derive(Debug)] pub(crate) struct S(u8);",
       "#[doc = \" docs\"] #[derive(Debug)] "
       "#[derive(::latchkit::__private::__LatchkitInternalDerive)] #[pin(__private())] "
       "pub(crate) struct S(u8);"},
      // A unit struct passes here; the derive is the one that rejects it.
      {"", "struct Foo;",
       "#[derive(::latchkit::__private::__LatchkitInternalDerive)] #[pin(__private())] "
       "struct Foo;"},
      // Longer paths do not name `latchkit` or `pin`.
      {"", "#[::latchkit] #[a::pin] struct Foo;",
       "#[::latchkit] #[a::pin] #[derive(::latchkit::__private::__LatchkitInternalDerive)] "
       "#[pin(__private())] struct Foo;"},
  };
  for (const Expansion& c : cases) {
    SourceMap map;
    const TokenVec args = lex_or_fail(c.args, map);
    const TokenVec item = lex_or_fail(c.item, map);
    const TokenVec out = attribute(args, item);
    SourceMap scratch;
    EXPECT_TRUE(same_tokens(out, lex_or_fail(c.expected, scratch)))
        << c.item << "\n got: " << to_string(out);
  }
}

TEST(Attribute, KeepsEveryUserTokenWithItsSpanAndGivesFixedTokensTheCallSite) {
  SourceMap map;
  const TokenVec args = lex_or_fail("project = Proj", map);
  const TokenVec item = lex_or_fail("#[derive(Debug)] pub struct Foo<T> { #[pin] a: T }", map);
  const TokenVec out = attribute(args, item);
  // `#` `[derive(Debug)]`, then the two inserted attributes (two trees each), then the body.
  ASSERT_EQ(out.size(), 2 + 4 + (item.size() - 2));
  EXPECT_EQ(out[0], item[0]);
  EXPECT_EQ(out[1], item[1]);
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(out[i].span(), Span::call_site()) << i;
  EXPECT_TRUE(TokenVec(out.begin() + 6, out.end()) == TokenVec(item.begin() + 2, item.end()));
  // The argument tokens sit inside `pin(__private(…))` with their own spans.
  const TokenVec& carrier = out[5].stream()[1].stream()[1].stream();
  EXPECT_TRUE(carrier == args);
}

struct Failure {
  const char* item;
  const char* error;
};

TEST(Attribute, ReportsEachMisuseOverTheTokensAtFault) {
  const Failure cases[] = {
      {"union U { a: u8 }",
       "#[latchkit] attribute may only be used on structs or enums @ 1:0-1:5 / 1:8-1:17"},
      {"#[doc = \"x\"] pub fn f() {}",
       "#[latchkit] attribute may only be used on structs or enums @ 1:13-1:16 / 1:24-1:26"},
      {"type T = u8;",
       "#[latchkit] attribute may only be used on structs or enums @ 1:0-1:4 / 1:11-1:12"},
      {"#[pin] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:6"},
      {"#[pin(x)] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:9"},
      {"#[pin = 1] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:10"},
      {"#[latchkit] struct Foo;", "duplicate #[latchkit] attribute @ 1:0-1:1 / 1:1-1:11"},
      {"#[r#latchkit] struct Foo;", "duplicate #[latchkit] attribute @ 1:0-1:1 / 1:1-1:13"},
      {"#[r#pin] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:8"},
      // The misplaced `#[pin]` is found first, wherever the second `#[latchkit]` stands.
      {"#[latchkit] #[pin] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:12-1:13 / "
       "1:13-1:18"},
      // A second `#[latchkit]` written under another path (`#[latchkit] #[latchkit::latchkit]`,
      // or an alias) runs on the item the first one expanded: it is the duplicate, at its own call
      // site (line 0 in the test map), whatever attributes stand around the carrier.
      {"#[derive(::latchkit::__private::__LatchkitInternalDerive)] "
       "#[pin(__private(project = P))] struct Foo { #[pin] a: u8 }",
       "duplicate #[latchkit] attribute @ 0:0-0:0 / 0:0-0:0"},
      {"#[doc = \"x\"] #[derive(::latchkit::__private::__LatchkitInternalDerive)] "
       "#[pin(__private())] #[derive(Debug)] struct Foo { #[pin] a: u8 }",
       "duplicate #[latchkit] attribute @ 0:0-0:0 / 0:0-0:0"},
      // Only the carrier's own shape counts: any other `#[pin(…)]` is a misplaced `#[pin]`.
      {"#[pin(__private)] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:17"},
      {"#[pin(__private(), x)] struct Foo;",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:0-1:1 / 1:1-1:22"},
      // Malformed attributes and visibilities are the syntax layer's to report.
      {"#[] struct Foo;", nullptr},
      {"pub(in) struct Foo;", nullptr},
  };
  for (const Failure& c : cases) {
    SourceMap map;
    const TokenVec out = attribute({}, lex_or_fail(c.item, map));
    const lk::Vec<std::string> errors = compile_errors(out, map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(out);
    if (c.error) {
      EXPECT_EQ(errors[0], c.error) << c.item;
    }
  }
}

// `crate = path` names the derive's path, so the front end reads it: its errors are reported here,
// with the derive's wording, and every other argument still travels unread to the derive.
TEST(Attribute, TheCratePathLeadsToTheDerive) {
  const Expansion expansions[] = {
      {"crate = ::facade::latchkit", "struct Foo { #[pin] a: u8 }",
       "#[derive(::facade::latchkit::__private::__LatchkitInternalDerive)] "
       "#[pin(__private(crate = ::facade::latchkit))] struct Foo { #[pin] a: u8 }"},
      {"bogus = 1, crate = pins, PinnedDrop", "struct Foo;",
       "#[derive(pins::__private::__LatchkitInternalDerive)] "
       "#[pin(__private(bogus = 1, crate = pins, PinnedDrop))] struct Foo;"},
  };
  for (const Expansion& c : expansions) {
    SourceMap map;
    const TokenVec out = attribute(lex_or_fail(c.args, map), lex_or_fail(c.item, map));
    SourceMap scratch;
    EXPECT_TRUE(same_tokens(out, lex_or_fail(c.expected, scratch)))
        << c.args << "\n got: " << to_string(out);
  }

  const Failure failures[] = {
      {"crate", "expected `crate = <path>`, found `crate` @ 1:0-1:5 / 1:0-1:5"},
      {"crate =", "expected `crate = <path>`, found `crate =` @ 1:0-1:5 / 1:6-1:7"},
      {"PinnedDrop, crate = 1", "expected identifier @ 1:20-1:21 / 1:20-1:21"},
      {"crate = a b, PinnedDrop", "expected `,` @ 1:10-1:11 / 1:10-1:11"},
      {"crate = a, project = P, crate = b", "duplicate `crate` argument @ 1:24-1:29 / 1:32-1:33"},
  };
  for (const Failure& c : failures) {
    SourceMap map;
    const TokenVec args = lex_or_fail(c.item, map);
    const TokenVec out = attribute(args, lex_or_fail("struct Foo { #[pin] a: u8 }", map));
    const lk::Vec<std::string> errors = compile_errors(out, map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(out);
    EXPECT_EQ(errors[0], c.error) << c.item;
  }
}

TEST(Attribute, MalformedAndEmptyInputsGiveAnErrorNotACrash) {
  // Each input lexes (the compiler hands over tokens, never text that does not lex).
  for (const char* item :
       {"", "#", "#!", "pub", "pub()", "{}", "#[pin]", "#[pin] pub(in) struct"}) {
    SourceMap map;
    const TokenVec out = attribute({}, lex_or_fail(item, map));
    EXPECT_EQ(compile_errors(out, map).size(), 1u) << item << "\n got: " << to_string(out);
  }
  // The front end does not read past the keyword: the derive reports the rest.
  for (const char* item : {"struct", "enum {}"}) {
    SourceMap map;
    const TokenVec out = attribute({}, lex_or_fail(item, map));
    SourceMap want;
    EXPECT_TRUE(
        same_tokens(out, lex_or_fail("#[derive(::latchkit::__private::__LatchkitInternalDerive)] "
                                     "#[pin(__private())] " +
                                         std::string(item),
                                     want)))
        << item << "\n got: " << to_string(out);
  }
}

}  // namespace
}  // namespace lk
