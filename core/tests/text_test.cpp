// Owned text: the bytes survive every move, copy and growth, on both sides of the in-place limit.
#include "syntax/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {
namespace {

// Texts just below, at and past the 15 bytes a Text holds in itself, and far past them.
const lk::Vec<std::string>& samples() {
  static const lk::Vec<std::string> kSamples = {"",
                                                "a",
                                                std::string(14, 'b'),
                                                std::string(15, 'c'),
                                                std::string(16, 'd'),
                                                std::string(17, 'e'),
                                                std::string(100, 'f')};
  return kSamples;
}

TEST(Text, MovesCopiesAndAssignmentsKeepTheBytes) {
  for (const std::string& s : samples()) {
    SCOPED_TRACE(s.size());
    Text original(s);
    Text copy(original);
    Text moved(std::move(original));
    EXPECT_EQ(moved, s);
    EXPECT_EQ(copy, s);
    EXPECT_TRUE(original.empty());
    original += "again";  // a moved-from text is a usable empty one
    EXPECT_EQ(original, "again");

    for (const std::string& other : samples()) {
      Text target(other);
      target = copy;
      EXPECT_EQ(target, s);
      Text source(other);
      target = std::move(source);
      EXPECT_EQ(target, other);
      EXPECT_TRUE(source.empty());
    }
    copy = copy;  // NOLINT(clang-diagnostic-self-assign-overloaded)
    EXPECT_EQ(copy, s);
    copy = std::move(copy);  // NOLINT(clang-diagnostic-self-move)
    EXPECT_EQ(copy, s);
  }
}

TEST(Text, GrowsByteByByteAndFromItself) {
  Text grown;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    grown += c;
    want += c;
    ASSERT_EQ(grown, want) << "after " << i + 1 << " bytes";
  }
  for (const std::string& s : samples()) {
    SCOPED_TRACE(s.size());
    Text doubled(s);
    doubled += doubled;  // the source lies in the buffer that may move
    EXPECT_EQ(doubled, s + s);
    Text tail(s);
    tail += tail.view().substr(tail.size() / 2);
    EXPECT_EQ(tail, s + s.substr(s.size() / 2));
  }
  Text reserved("kept");
  reserved.reserve(64);
  reserved += std::string(60, 'x');
  EXPECT_EQ(reserved, "kept" + std::string(60, 'x'));
}

TEST(Text, JoinsAndComparesWithViewsAndLiterals) {
  const Text name("Foo");
  const std::string_view view = "Proj";
  EXPECT_EQ("__" + name + view + '!', "__FooProj!");
  EXPECT_EQ(view + name, "ProjFoo");
  EXPECT_EQ(name + name, "FooFoo");
  EXPECT_NE(name, "Fo");
  EXPECT_TRUE(Text("a") < Text("b"));
  EXPECT_EQ(std::string(name + "Bar"), "FooBar");
}

TEST(Text, DecimalDigits) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(7), "7");
  EXPECT_EQ(decimal(1234567890), "1234567890");
  EXPECT_EQ(decimal(~size_t{0}), std::to_string(~size_t{0}));
}

// A token's text is stored in its payload's block, so an identifier of any length reads back whole,
// and copies share it.
TEST(Text, TokenTextsOfEveryLengthReadBack) {
  for (const std::string& s : samples()) {
    if (s.empty()) continue;
    const TokenTree ident = TokenTree::ident(s, Span::at(1));
    const TokenTree copy = ident;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.text(), s);
    EXPECT_EQ(copy.text().data(), ident.text().data());
    EXPECT_TRUE(ident.is_ident(s));
    EXPECT_FALSE(ident.is_ident(s + "x"));
    EXPECT_EQ(TokenTree::literal(s, Span::at(2)).text(), s);
  }
}

}  // namespace
}  // namespace lk
