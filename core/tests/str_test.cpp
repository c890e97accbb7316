// Views of text: searches and slices at the edges, the standard view's order, and every mix with
// the standard string and view that tests and tools write, in both orders and without ambiguity.
#include "syntax/str.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "syntax/text.h"

namespace lk {
namespace {

// Constant evaluation takes the loops, not the library calls that run; the keyword and punctuation
// tables rely on it.
static_assert(Str("abc").size() == 3);
static_assert(Str("abc") == Str("abc") && Str("abc") != Str("abd"));
static_assert(Str("a.b.c").find('.') == 1 && Str("a.b.c").rfind('.') == 3);
static_assert(Str("a::b").find("::") == 1 && Str("ab").find("abc") == Str::npos);
static_assert(Str("abc").substr(1) == "bc" && Str("abc").substr(3).empty());

TEST(Str, SearchesAndSlicesAtTheEdges) {
  const Str text = "r#type::<T>";
  EXPECT_EQ(text.find('r'), 0u);
  EXPECT_EQ(text.find('>'), text.size() - 1);
  EXPECT_EQ(text.find('#', 2), Str::npos);
  EXPECT_EQ(text.find('r', text.size()), Str::npos);
  EXPECT_EQ(text.find("::"), 6u);
  EXPECT_EQ(text.find(""), 0u);
  EXPECT_EQ(text.find("::", 7), Str::npos);
  EXPECT_EQ(text.rfind(':'), 7u);
  EXPECT_EQ(Str().rfind(':'), Str::npos);
  EXPECT_EQ(text.substr(2, 4), "type");
  EXPECT_EQ(text.substr(8, 100), "<T>");
  EXPECT_TRUE(text.substr(text.size() + 1).empty());
  Str rest = text;
  rest.remove_prefix(2);
  EXPECT_EQ(rest, "type::<T>");
  EXPECT_EQ(rest.front(), 't');
  EXPECT_EQ(rest.back(), '>');
  // Bytes after the view's end do not count.
  EXPECT_EQ(Str("abcdef", 3), "abc");
  EXPECT_NE(Str("abcdef", 3), "abcdef");
}

TEST(Str, OrdersAsTheStandardView) {
  const char* words[] = {"", "a", "ab", "abc", "b", "\xc3\xa9", "Z", "a\x7f"};
  for (const char* a : words) {
    for (const char* b : words) {
      SCOPED_TRACE(std::string(a) + " / " + b);
      EXPECT_EQ(Str(a) < Str(b), std::string_view(a) < std::string_view(b));
      EXPECT_EQ(Str(a) == Str(b), std::string_view(a) == std::string_view(b));
    }
  }
}

TEST(Str, MixesWithTheStandardStringAndView) {
  const std::string s = "fut";
  const std::string_view v = "fut";
  const Text owned = "fut";
  const Str view = "fut";
  EXPECT_TRUE(view == s && s == view && view == v && v == view && view == "fut" && "fut" == view);
  EXPECT_FALSE(view != s || s != view || view != v || v != view);
  EXPECT_TRUE(owned == view && view == owned);
  const std::string back(view);
  const std::string_view seen = view;
  EXPECT_EQ(back, "fut");
  EXPECT_EQ(seen, "fut");
  const Str from_string = s;
  EXPECT_EQ(from_string.data(), s.data());  // a view, not a copy
  std::ostringstream out;
  out << view << '|' << Str("x\0y", 3);
  EXPECT_EQ(out.str(), std::string("fut|x\0y", 7));
}

}  // namespace
}  // namespace lk
