// The argument grammar of `#[latchkit]`, read back from the carrier attribute: each accepted list
// as a summary of the record with its spans, each rejected one as "message @ start-range /
// end-range".
#include "latchkit/args.h"

#include <gtest/gtest.h>

#include <string>

#include "macro_test_support.h"
#include "syntax/parser.h"
#include "utils/parenthesized.h"

namespace lk {
namespace {

using testing::lex_or_fail;

std::string where(const SourceMap& map, Span span) {
  return span == Span::call_site() ? "call site" : describe(map, span);
}

// Reads the first message and ignores the rest, so `error` must hold at least one.
std::string describe_error(const SourceMap& map, const Error& error) {
  const Message& m = error.messages.front();
  std::string out = m.text + " @ " + where(map, m.start);
  // `start` covers the first token at fault and `end` the last. `project =` prints `2:0-2:7 /
  // 2:8-2:9`; an error on a single token has equal spans and prints one range.
  if (m.end != m.start) out += " / " + where(map, m.end);
  return out;
}

// "PinnedDrop@2:0-2:10 project=A@2:10-2:11 …" in the record's field order; "(none)" when empty.
std::string summary(const SourceMap& map, const Args& args) {
  std::string out;
  const auto add = [&](const std::string& piece, Span span) {
    // The space goes before every piece but the first, so `out` stays empty until something is
    // recorded, which the `(none)` test at the end relies on.
    if (!out.empty()) out += ' ';
    out += piece + "@" + where(map, span);
  };
  if (args.pinned_drop_span) add("PinnedDrop", *args.pinned_drop_span);
  switch (args.unpin_policy.kind) {
    case UnpinPolicy::Kind::Automatic:
      break;
    case UnpinPolicy::Kind::ViaUnsafeUnpin:
      add("UnsafeUnpin", args.unpin_policy.span);
      break;
    case UnpinPolicy::Kind::NeverUnpin:
      add("!Unpin", args.unpin_policy.span);
      break;
  }
  // The span is the name's own, without `project =`. `text()` leaves out the raw prefix but the
  // span does not: `r#type` prints as `type` with a range six columns wide.
  if (args.project_name)
    add("project=" + std::string(args.project_name->text()), args.project_name->span());
  if (args.project_ref_name) {
    add("project_ref=" + std::string(args.project_ref_name->text()), args.project_ref_name->span());
  }
  // Besides printing, each case checks that the kind agrees with the accessors: no span and no
  // name, a span alone, or both.
  switch (args.replace.kind) {
    case ProjReplace::Kind::Absent:
      EXPECT_FALSE(args.replace.span());
      EXPECT_EQ(args.replace.ident(), nullptr);
      break;
    case ProjReplace::Kind::Anonymous:
      EXPECT_EQ(args.replace.ident(), nullptr);
      add("project_replace", *args.replace.span());
      break;
    case ProjReplace::Kind::WithName: {
      const TokenTree* name = args.replace.ident();
      EXPECT_NE(name, nullptr);
      // `EXPECT_NE` records a failure and carries on, and `ASSERT_NE` cannot be used in a function
      // that returns a value, so this check keeps a null name from being read below.
      if (!name) break;
      // Two ranges are printed because the record keeps both: `project_replace = A` gives 2:0-2:19
      // for the whole argument, then 2:18-2:19 for the name in parentheses.
      add("project_replace=" + std::string(name->text()), *args.replace.span());
      out += " (" + std::string(name->text()) + "@" + where(map, name->span()) + ")";
      break;
    }
  }
  // `front()` and `back()` below need at least one token, so an empty path is skipped as well as
  // an absent one.
  if (args.crate_path && !args.crate_path->empty()) {
    const TokenVec& path = *args.crate_path;
    // The path prints as tokens, so it has spaces between them and keeps `r#`, unlike the names
    // above. Its range is the first token's alone: for `::facade`, just the first colon, 2:8-2:9.
    add("crate=" + to_string(path), path.front().span());
    // The last token's range is added only when it is a different token: `pins` prints one range,
    // `::facade::latchkit` prints `2:8-2:9/2:18-2:26`.
    if (path.size() > 1) out += "/" + where(map, path.back().span());
  }
  return out.empty() ? "(none)" : out;
}

// Reads the outer attributes in front of `struct S;` and parses the arguments they carry.
std::string parse(const std::string& attributes) {
  SourceMap map;
  // The item goes after the attributes so that it does not shift their columns. With no attributes
  // at all, the text still holds an item and the missing carrier is what gets reported.
  const TokenVec tokens = lex_or_fail(attributes + " struct S;", map);
  int depth = 0;
  ParseStream input(tokens, Span::call_site(), &depth);
  Result<lk::Vec<NodePtr>> read = parse_outer_attributes(input);
  // The prefix keeps a failure to read the attributes themselves from passing for an error of
  // `parse_args`, whose messages are printed bare.
  if (!read) return "attributes do not parse: " + describe_error(map, read.error());
  const Result<Args> args = parse_args(attributes_of(*read));
  return args ? summary(map, args.value()) : describe_error(map, args.error());
}

// The carrier as `#[latchkit(ARGS)]` writes it, with ARGS alone on line 2 so columns read plainly.
std::string parse_arguments(const std::string& arguments) {
  return parse("#[pin(__private(\n" + arguments + "\n))]");
}

struct Case {
  const char* input;
  const char* expected;
};

TEST(Args, AcceptedListsGiveTheRecordWithTheSpansOfTheirTokens) {
  const Case cases[] = {
      {"", "(none)"},
      {"PinnedDrop,", "PinnedDrop@2:0-2:10"},
      {"UnsafeUnpin", "UnsafeUnpin@2:0-2:11"},
      // `!` and `Unpin` taken together, however they are spaced.
      {"!Unpin", "!Unpin@2:0-2:6"},
      {"! Unpin", "!Unpin@2:0-2:7"},
      {"project_replace", "project_replace@2:0-2:15"},
      {"project_replace = A", "project_replace=A@2:0-2:19 (A@2:18-2:19)"},
      {"project = A, project_ref = B, project_replace = C",
       "project=A@2:10-2:11 project_ref=B@2:27-2:28 project_replace=C@2:30-2:49 (C@2:48-2:49)"},
      {"!Unpin, PinnedDrop, project = P,",
       "PinnedDrop@2:8-2:18 !Unpin@2:0-2:6 project=P@2:30-2:31"},
      // Names compare by their text: a raw identifier is the same argument, and a keyword can be a
      // name when written raw.
      {"r#PinnedDrop, project = r#type", "PinnedDrop@2:0-2:12 project=type@2:24-2:30"},
  };
  // `EXPECT_EQ` lets the remaining rows run after a failure, and the streamed input tells which
  // row it was.
  for (const Case& c : cases) EXPECT_EQ(parse_arguments(c.input), c.expected) << c.input;
}

// What follows an incomplete argument decides the error. `project` at the end of the list is shown
// the full form it needs, while `project, PinnedDrop` fails at the comma, 2:7-2:8, where `=`
// should be. A raw `r#Unpin` after `!` is refused, although `r#PinnedDrop` is accepted.
TEST(Args, EachMalformedArgumentFailsWithItsMessageOverItsTokens) {
  const Case cases[] = {
      {", PinnedDrop", "expected identifier @ 2:0-2:1"},
      {"PinnedDrop,,", "expected identifier @ 2:11-2:12"},
      {"PinnedDrop UnsafeUnpin", "expected `,` @ 2:11-2:22"},
      {"!", "expected `!Unpin`, found `!` @ 2:0-2:1"},
      {"!Send", "expected `Unpin` @ 2:1-2:5"},
      {"!r#Unpin", "expected `Unpin` @ 2:1-2:8"},
      {"project", "expected `project = <identifier>`, found `project` @ 2:0-2:7"},
      {"project_ref", "expected `project_ref = <identifier>`, found `project_ref` @ 2:0-2:11"},
      {"project =", "expected `project = <identifier>`, found `project =` @ 2:0-2:7 / 2:8-2:9"},
      {"project_replace =",
       "expected `project_replace = <identifier>`, found `project_replace =` @ 2:0-2:15 / "
       "2:16-2:17"},
      {"project, PinnedDrop", "expected `=` @ 2:7-2:8"},
      {"project = 1", "expected identifier @ 2:10-2:11"},
      {"project = type", "expected identifier, found keyword `type` @ 2:10-2:14"},
      // An unnamed `project_replace`, then a token that is not `,`.
      {"project_replace Name", "expected `,` @ 2:16-2:20"},
      {"Replace",
       "`Replace` argument was removed, use `project_replace` argument instead @ 2:0-2:7"},
      {"replace", "unexpected argument: replace @ 2:0-2:7"},
      {"pinned_drop", "unexpected argument: pinned_drop @ 2:0-2:11"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_arguments(c.input), c.expected) << c.input;
}

// The range runs from the second argument's first token to its last: in `project = A, project = B`
// it starts at the second `project`, 2:13-2:20, and ends at `B`, 2:23-2:24.
TEST(Args, RepeatedArgumentsFailAtTheSecondOccurrence) {
  const Case cases[] = {
      {"PinnedDrop, PinnedDrop", "duplicate `PinnedDrop` argument @ 2:12-2:22"},
      {"UnsafeUnpin, UnsafeUnpin", "duplicate `UnsafeUnpin` argument @ 2:13-2:24"},
      {"!Unpin, ! Unpin", "duplicate `!Unpin` argument @ 2:8-2:9 / 2:10-2:15"},
      {"project = A, project = B", "duplicate `project` argument @ 2:13-2:20 / 2:23-2:24"},
      {"project_ref = A, project_ref = B",
       "duplicate `project_ref` argument @ 2:17-2:28 / 2:31-2:32"},
      // The value is read before the repetition is noticed.
      {"project = A, project = 1", "expected identifier @ 2:23-2:24"},
      {"project = A, project", "expected `project = <identifier>`, found `project` @ 2:13-2:20"},
      // Both forms of `project_replace` count as one argument.
      {"project_replace, project_replace = X",
       "duplicate `project_replace` argument @ 2:17-2:32 / 2:35-2:36"},
      {"project_replace = X, project_replace", "duplicate `project_replace` argument @ 2:21-2:36"},
      {"project_replace, project_replace", "duplicate `project_replace` argument @ 2:17-2:32"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_arguments(c.input), c.expected) << c.input;
}

// A shared name is blamed on the later of `project`, `project_ref` and `project_replace`, in that
// order, not on the one written last: `project_replace = A, project = B, project_ref = A` fails at
// the first `A`, 2:18-2:19.
TEST(Args, ConflictsAreCheckedAfterTheWholeListInAFixedOrder) {
  const Case cases[] = {
      {"project = A, project_ref = A",
       "name `A` is already specified by `project` argument @ 2:27-2:28"},
      {"project = A, project_replace = A",
       "name `A` is already specified by `project` argument @ 2:31-2:32"},
      {"project_ref = A, project_replace = A",
       "name `A` is already specified by `project_ref` argument @ 2:35-2:36"},
      {"project_replace = A, project = B, project_ref = A",
       "name `A` is already specified by `project_ref` argument @ 2:18-2:19"},
      // The conflict is reported at `PinnedDrop` whichever comes first.
      {"PinnedDrop, project_replace = R",
       "arguments `PinnedDrop` and `project_replace` are mutually exclusive @ 2:0-2:10"},
      {"project_replace, PinnedDrop",
       "arguments `PinnedDrop` and `project_replace` are mutually exclusive @ 2:17-2:27"},
      {"UnsafeUnpin, !Unpin",
       "arguments `UnsafeUnpin` and `!Unpin` are mutually exclusive @ 2:0-2:11"},
      {"!Unpin, UnsafeUnpin",
       "arguments `UnsafeUnpin` and `!Unpin` are mutually exclusive @ 2:8-2:19"},
      // Names first, then `PinnedDrop`, then the `Unpin` policy.
      {"PinnedDrop, project_replace, UnsafeUnpin, !Unpin",
       "arguments `PinnedDrop` and `project_replace` are mutually exclusive @ 2:0-2:10"},
      {"UnsafeUnpin, !Unpin, PinnedDrop, project = A, project_ref = A, project_replace",
       "name `A` is already specified by `project` argument @ 2:60-2:61"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_arguments(c.input), c.expected) << c.input;
}

// `crate = path`: any path a `use` could start with, its tokens kept with their spans; errors in
// the style of the name-value arguments, the value read before a repetition is reported.
TEST(Args, TheCratePathArgument) {
  // The path ends before anything that does not continue it, and the list then wants a comma
  // there. So `pins::` fails at its first colon, 2:12-2:13, with the same message as `pins<T>`.
  const Case cases[] = {
      {"crate = ::facade::latchkit", "crate=:: facade :: latchkit@2:8-2:9/2:18-2:26"},
      {"PinnedDrop, crate = pins, project = P,",
       "PinnedDrop@2:0-2:10 project=P@2:36-2:37 crate=pins@2:20-2:24"},
      {"crate = crate::runtime", "crate=crate :: runtime@2:8-2:13/2:15-2:22"},
      {"crate = self::r#type", "crate=self :: r#type@2:8-2:12/2:14-2:20"},
      {"crate", "expected `crate = <path>`, found `crate` @ 2:0-2:5"},
      {"crate =", "expected `crate = <path>`, found `crate =` @ 2:0-2:5 / 2:6-2:7"},
      {"crate, PinnedDrop", "expected `=` @ 2:5-2:6"},
      {"crate pins", "expected `=` @ 2:6-2:10"},
      {"crate = 1", "expected identifier @ 2:8-2:9"},
      {"crate = \"latchkit\"", "expected identifier @ 2:8-2:18"},
      {"crate = pins::", "expected `,` @ 2:12-2:13"},
      {"crate = pins<T>", "expected `,` @ 2:12-2:13"},
      {"crate = pins extra", "expected `,` @ 2:13-2:18"},
      {"crate = a, crate = b::c", "duplicate `crate` argument @ 2:11-2:16 / 2:22-2:23"},
      {"crate = a, crate = 1", "expected identifier @ 2:19-2:20"},
      {"crate = a, crate", "expected `crate = <path>`, found `crate` @ 2:11-2:16"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_arguments(c.input), c.expected) << c.input;
}

// A wrong name inside the carrier is not itself reported: in `#[pin(other(PinnedDrop))]` the error
// falls on the group after `other`, 1:11-1:23, as a leftover token.
TEST(Args, FindsAndUnwrapsTheCarrierAmongTheItemsAttributes) {
  const Case cases[] = {
      // Other attributes, and paths longer than `pin`, are not carriers.
      {"#[doc = \"x\"] #[a::pin(x)] #[::pin] #[pin(__private(UnsafeUnpin))]",
       "UnsafeUnpin@1:51-1:62"},
      {"#[pin[__private(UnsafeUnpin)]]", "UnsafeUnpin@1:16-1:27"},
      {"", "#[latchkit] attribute has been removed @ call site"},
      {"#[pin(__private())] #[latchkit]",
       "duplicate #[latchkit] attribute @ 1:20-1:21 / 1:21-1:31"},
      {"#[pin]", "expected attribute arguments in parentheses: `pin(...)` @ 1:2-1:5"},
      {"#[pin = 1]", "expected `(` @ 1:6-1:7"},
      {"#[pin(__private(PinnedDrop) extra)]", "unexpected token @ 1:28-1:33"},
      {"#[pin(__private [PinnedDrop])]", "unexpected token @ 1:16-1:28"},
      {"#[pin(other(PinnedDrop))]", "unexpected token @ 1:11-1:23"},
      // A keyword is not an identifier: nothing is read, and it is left over.
      {"#[pin(self)]", "unexpected token @ 1:6-1:10"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.input), c.expected) << c.input;
}

// The blame can fall on the first carrier: `#[pin(x)]` is reported at 1:0-1:9 when the second one
// holds the arguments. The two ranges are the `#` and its bracket group.
TEST(Args, ASecondCarrierIsADuplicateOverTheOneWithoutArguments) {
  const Case cases[] = {
      {"#[pin(__private(PinnedDrop))] #[pin(__private())]",
       "duplicate #[pin] attribute @ 1:30-1:31 / 1:31-1:49"},
      {"#[pin(x)] #[pin(__private(PinnedDrop))]", "duplicate #[pin] attribute @ 1:0-1:1 / 1:1-1:9"},
      // The second carrier is read first, and its errors come before the duplicate.
      {"#[pin(__private(PinnedDrop))] #[pin]",
       "expected attribute arguments in parentheses: `pin(...)` @ 1:32-1:35"},
      {"#[pin(__private(PinnedDrop))] #[pin(__private() extra)]", "unexpected token @ 1:48-1:53"},
      {"#[pin(__private(PinnedDrop) extra)] #[pin(__private())]", "unexpected token @ 1:28-1:33"},
      // The arguments themselves are never read when there are two carriers.
      {"#[pin(__private(Bogus))] #[pin(__private())]",
       "duplicate #[pin] attribute @ 1:25-1:26 / 1:26-1:44"},
      // Carriers after the second are not looked at.
      {"#[pin(__private())] #[pin(a)] #[pin]",
       "duplicate #[pin] attribute @ 1:20-1:21 / 1:21-1:29"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.input), c.expected) << c.input;
}

// These carriers have no `__private(...)` group and nothing left over. An empty group,
// `__private()`, is a valid empty list instead, and leftover tokens give "unexpected token".
TEST(Args, TheHiddenDeriveWrittenByHandStopsAtTheCallSite) {
  const char* const carriers[] = {"#[pin()]", "#[pin(__private)]", "#[pin(anything)]"};
  for (const char* carrier : carriers) {
    EXPECT_EQ(parse(carrier),
              "`__LatchkitInternalDerive` is an implementation detail of #[latchkit]; write "
              "#[latchkit] on the item instead @ call site")
        << carrier;
  }
}

TEST(Parenthesized, ReadsTheGroupsContentOrConsumesNothing) {
  SourceMap map;
  const TokenVec tokens = lex_or_fail("(a b) [c]", map);
  int depth = 0;
  ParseStream input(tokens, Span::call_site(), &depth);

  // Success moves `input` past the whole group, so the next call sees `[c]`.
  Result<ParseStream> inner = parenthesized(input);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(to_string(inner->remaining_tokens()), "a b");
  EXPECT_EQ(where(map, inner->end_span()), "1:4-1:5");  // the `)`, for errors at its end

  const Result<ParseStream> brackets = parenthesized(input);
  ASSERT_FALSE(brackets.ok());
  EXPECT_EQ(describe_error(map, brackets.error()), "expected parentheses @ 1:6-1:9");
  // The failed call must leave `[c]` in place, so that a caller can try another reading of the
  // same token.
  EXPECT_EQ(input.remaining(), 1u);
  // Steps over `[c]` by hand to reach the end, where the message gains the "unexpected end of
  // input" prefix.
  input.skip();
  const Result<ParseStream> at_end = parenthesized(input);
  ASSERT_FALSE(at_end.ok());
  EXPECT_EQ(at_end.error().text(), "unexpected end of input, expected parentheses");
}

}  // namespace
}  // namespace lk
