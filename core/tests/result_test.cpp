// Results read the wrong way round are internal errors, and errors say what kind they are.
#include <gtest/gtest.h>

#include <string>

#include "syntax/error.h"
#include "syntax/parser.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

// The message of the internal error `f` raises, or "" when it raises none.
template <class F>
std::string internal_error_of(F&& f) {
  try {
    f();
  } catch (const InternalError& e) {
    return e.message;
  }
  return "";
}

TEST(Result, ReadingTheValueOfAnErrorIsAnInternalError) {
  Result<std::string> failed = Error::at(Span::at(3), "expected identifier");
  const Result<std::string>& shared = failed;
  const std::string message = "the value of a failed result was read";
  EXPECT_EQ(internal_error_of([&] { (void)failed.value(); }), message);
  EXPECT_EQ(internal_error_of([&] { (void)shared.value(); }), message);
  EXPECT_EQ(internal_error_of([&] { (void)*failed; }), message);
  EXPECT_EQ(internal_error_of([&] { (void)*shared; }), message);
  EXPECT_EQ(internal_error_of([&] { (void)failed->size(); }), message);
  EXPECT_EQ(internal_error_of([&] { (void)shared->size(); }), message);
  EXPECT_EQ(internal_error_of([&] { (void)std::move(failed).value(); }), message);
  EXPECT_EQ(failed.error().text(), "expected identifier");
}

TEST(Result, ReadingTheErrorOfAValueIsAnInternalError) {
  Result<std::string> good = std::string("x");
  const std::string message = "the error of a successful result was read";
  EXPECT_EQ(internal_error_of([&] { (void)good.error(); }), message);
  EXPECT_EQ(internal_error_of([&] { (void)std::move(good).error(); }), message);
  EXPECT_EQ(*good, "x");
  EXPECT_EQ(good->size(), 1u);
}

TEST(Result, ErrorsCarryTheirKind) {
  EXPECT_TRUE(Error::at(Span::at(1), "too deeply nested").is(ErrorKind::Syntax))
      << "the kind comes from how the error was made, not from its text";
  const Error deep = Error::too_deep(Span::at(4));
  EXPECT_TRUE(deep.is(ErrorKind::TooDeep));
  EXPECT_EQ(deep.text(), "too deeply nested");
  EXPECT_EQ(deep.messages.front().start, Span::at(4));

  syntax_testing::Source source = syntax_testing::lex_source("struct ;");
  Result<NodePtr> item = parse_all(source.tokens, parse_item);
  ASSERT_FALSE(item.ok());
  EXPECT_TRUE(item.error().is(ErrorKind::Syntax));
}

// An error handed up through LK_TRY and LK_CHECK arrives whole; copies and moves of results keep
// their value or their own copy of the error; a result whose error was handed on has neither.
Result<std::string> fails_at(uint32_t span) {
  Error e = Error::too_deep(Span::at(span));
  e.messages.push_back(Message{"second", Span::at(span + 1), Span::at(span + 2)});
  return e;
}
Result<std::string> two_levels(uint32_t span) {
  LK_CHECK(fails_at(span));
  return std::string("unreached");
}
Result<size_t> three_levels(uint32_t span) {
  LK_TRY(std::string text, two_levels(span));
  return text.size();
}

// LK_TRY tests its result once: a result whose error was already handed on passes up empty, and
// reading that is the internal error, not a read through a null box.
Result<size_t> try_length(Result<std::string>&& result) {
  LK_TRY(std::string text, std::move(result));
  return text.size();
}

TEST(Result, ErrorsPassUpWholeAndCopiesOwnTheirs) {
  Result<size_t> passed = three_levels(7);
  ASSERT_FALSE(passed.ok());
  ASSERT_EQ(passed.error().messages.size(), 2u);
  EXPECT_TRUE(passed.error().is(ErrorKind::TooDeep));
  EXPECT_EQ(passed.error().messages[1].text, "second");
  EXPECT_EQ(passed.error().messages[1].end, Span::at(9));

  Result<std::string> failed = fails_at(1);
  Result<std::string> copy = failed;
  Result<std::string> moved = std::move(copy);
  failed = Result<std::string>(std::string("now a value"));
  EXPECT_EQ(*failed, "now a value");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().text(), "too deeply nested");
  moved = fails_at(4);
  EXPECT_EQ(moved.error().messages.front().start, Span::at(4));

  Result<std::string> handed = fails_at(2);
  const Result<int> taker = std::move(handed).pass_error();
  EXPECT_EQ(taker.error().messages.front().start, Span::at(2));
  EXPECT_FALSE(handed.ok());
  EXPECT_EQ(internal_error_of([&] { (void)handed.error(); }),
            "the error of a result was read after it was handed on");
  const Result<size_t> emptied = try_length(std::move(handed));
  EXPECT_FALSE(emptied.ok());
  EXPECT_EQ(internal_error_of([&] { (void)emptied.error(); }),
            "the error of a result was read after it was handed on");
  EXPECT_EQ(*try_length(std::string("four")), 4u);
  // A box handed on but never adopted is freed (the sanitizer run reports a leak otherwise).
  Result<std::string> dropped = fails_at(3);
  (void)std::move(dropped).pass_error();
}

}  // namespace
}  // namespace lk
