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

}  // namespace
}  // namespace lk
