// The core's growable array: every element built is destroyed once, growth keeps order and
// values, middle edits shift the rest, and a throwing copy leaves the Vec as it was.
#include "syntax/vec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "syntax/node.h"
#include "syntax/text.h"
#include "syntax/token.h"

namespace lk {
namespace {

// Counts the elements alive, so that a lost or doubled destructor shows; a copy throws once the
// copies left run out.
struct Tracked {
  static inline int alive = 0;
  static inline int copies_left = 1 << 30;

  explicit Tracked(int v = 0) : value(v) { ++alive; }
  Tracked(const Tracked& other) : value(other.value) {
    if (copies_left-- == 0) throw std::runtime_error("copy refused");
    ++alive;
  }
  Tracked(Tracked&& other) noexcept : value(other.value) {
    other.value = -1;
    ++alive;
  }
  Tracked& operator=(const Tracked& other) = default;
  Tracked& operator=(Tracked&& other) noexcept {
    value = other.value;
    other.value = -1;
    return *this;
  }
  ~Tracked() { --alive; }
  bool operator==(const Tracked& other) const { return value == other.value; }

  int value;
};

Vec<Tracked> numbers(int from, int to) {
  Vec<Tracked> out;
  for (int i = from; i < to; ++i) out.emplace_back(i);
  return out;
}

std::string values(const Vec<Tracked>& v) {
  std::string out;
  for (const Tracked& t : v) out += std::to_string(t.value) + " ";
  return out;
}

class VecTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::alive = 0; }
  void TearDown() override {
    Tracked::copies_left = 1 << 30;
    EXPECT_EQ(Tracked::alive, 0) << "an element was destroyed twice or never";
  }
};

TEST_F(VecTest, GrowsOneAtATimeKeepingOrder) {
  Vec<Tracked> v;
  for (int i = 0; i < 1000; ++i) v.push_back(Tracked(i));
  ASSERT_EQ(v.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[i].value, i);
  EXPECT_EQ(Tracked::alive, 1000);
  v.pop_back();
  EXPECT_EQ(v.back().value, 998);
  EXPECT_EQ(Tracked::alive, 999);
}

// The argument may be an element of the Vec itself, whose storage the growth moves away.
TEST_F(VecTest, AppendsItsOwnElementsAcrossGrowth) {
  Vec<Tracked> v = numbers(0, 1);
  for (int i = 0; i < 40; ++i) {
    v.push_back(v[0]);
    v.emplace_back(v.back());
  }
  ASSERT_EQ(v.size(), 81u);
  for (const Tracked& t : v) EXPECT_EQ(t.value, 0);

  Vec<Text> texts = {Text("a text too long to be kept in place")};
  for (int i = 0; i < 20; ++i) texts.push_back(texts.back());
  for (const Text& t : texts) EXPECT_EQ(t, "a text too long to be kept in place");
}

TEST_F(VecTest, InsertsAndErasesInTheMiddle) {
  struct Case {
    size_t at;
    int from, to;  // the values inserted there
    const char* want;
  };
  for (const Case& c :
       {Case{0, 10, 11, "10 0 1 2 3 "}, Case{2, 10, 11, "0 1 10 2 3 "},
        Case{4, 10, 11, "0 1 2 3 10 "}, Case{1, 10, 13, "0 10 11 12 1 2 3 "},
        Case{0, 10, 16, "10 11 12 13 14 15 0 1 2 3 "}, Case{3, 10, 10, "0 1 2 3 "}}) {
    SCOPED_TRACE(c.want);
    Vec<Tracked> v = numbers(0, 4);
    const Vec<Tracked> more = numbers(c.from, c.to);
    Tracked* at = more.size() == 1 ? v.insert(v.begin() + c.at, more[0])
                                   : v.insert(v.begin() + c.at, more.begin(), more.end());
    EXPECT_EQ(at, v.begin() + c.at);
    EXPECT_EQ(values(v), c.want);
  }

  Vec<Tracked> v = numbers(0, 8);
  EXPECT_EQ(v.erase(v.begin() + 2)->value, 3);
  EXPECT_EQ(values(v), "0 1 3 4 5 6 7 ");
  EXPECT_EQ(v.erase(v.begin() + 1, v.begin() + 4)->value, 5);
  EXPECT_EQ(values(v), "0 5 6 7 ");
  const Tracked* past = v.erase(v.begin() + 2, v.end());
  EXPECT_EQ(past, v.end());
  EXPECT_EQ(values(v), "0 5 ");
  EXPECT_EQ(v.erase(v.begin(), v.begin()), v.begin());
  EXPECT_EQ(Tracked::alive, 2);
}

TEST_F(VecTest, CopiesMovesAndResizesOwnTheirElements) {
  Vec<Tracked> a = numbers(0, 5);
  Vec<Tracked> b(a);
  Vec<Tracked> c(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from Vec is empty
  EXPECT_EQ(b, c);
  a = b;
  a = a;  // NOLINT(clang-diagnostic-self-assign-overloaded)
  EXPECT_EQ(values(a), "0 1 2 3 4 ");
  b = std::move(c);
  EXPECT_EQ(values(b), "0 1 2 3 4 ");
  b.resize(7);
  EXPECT_EQ(values(b), "0 1 2 3 4 0 0 ");
  b.resize(2);
  EXPECT_EQ(values(b), "0 1 ");
  b.shrink_to_fit();
  EXPECT_EQ(b.capacity(), 2u);
  a.swap(b);
  EXPECT_EQ(values(a), "0 1 ");
  a.assign(b.begin() + 3, b.end());
  EXPECT_EQ(values(a), "3 4 ");
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(Vec<int>(3), (Vec<int>{0, 0, 0}));
}

// With room to spare and with none: the copies made before the throw go, the rest stays.
TEST_F(VecTest, AThrowingCopyLeavesItAsItWas) {
  for (size_t room : {size_t{0}, size_t{16}}) {
    SCOPED_TRACE(room);
    Vec<Tracked> v = numbers(0, 3);
    v.reserve(room);
    const Vec<Tracked> more = numbers(10, 14);
    Tracked::copies_left = 2;
    EXPECT_THROW(v.insert(v.begin() + 1, more.begin(), more.end()), std::runtime_error);
    EXPECT_EQ(values(v), "0 1 2 ");
    Tracked::copies_left = 0;
    EXPECT_THROW(v.push_back(more[0]), std::runtime_error);
    EXPECT_EQ(values(v), "0 1 2 ");
    EXPECT_EQ(Tracked::alive, 7);
  }
  // A copy of the whole Vec that fails frees what it had built (the sanitizer run sees a leak).
  const Vec<Tracked> whole = numbers(0, 20);
  Tracked::copies_left = 10;
  EXPECT_THROW(Vec<Tracked>{whole}, std::runtime_error);
  EXPECT_EQ(Tracked::alive, 20);
}

// A type may hold a Vec of itself, as tree nodes hold their children.
struct Tree {
  Vec<Tree> children;
  int leaf = 0;
};

TEST_F(VecTest, HoldsTheTypeThatHoldsIt) {
  Tree root;
  for (int i = 0; i < 3; ++i) root.children.push_back(Tree{{Tree{{}, i}}, -i});
  Tree copy = root;
  ASSERT_EQ(copy.children.size(), 3u);
  EXPECT_EQ(copy.children[2].children[0].leaf, 2);
}

// Tokens, children, owning pointers and vectors move as their bytes when a Vec grows; Text,
// whose short bytes live in the object, moves by its constructor.
TEST_F(VecTest, GrowsByMovingBytesOnlyForTypesThatAllowIt) {
  static_assert(kRelocatable<TokenTree> && kRelocatable<Child> && kRelocatable<NodePtr> &&
                kRelocatable<Vec<Text>> && kRelocatable<int> && !kRelocatable<Text> &&
                !kRelocatable<Tracked>);
  const TokenTree shared = TokenTree::ident("shared", Span::at(1));
  const TokenTree group = TokenTree::group(Delimiter::Brace, {shared}, Span::at(2));
  Vec<TokenTree> tokens;
  Vec<Child> children;
  Vec<Vec<Text>> texts;
  for (size_t i = 0; i < 1000; ++i) {
    tokens.push_back(i % 2 ? shared : group);
    children.emplace_back(i % 3 ? make_node(NodeKind::Block, group) : NodePtr());
    texts.emplace_back(Vec<Text>{Text("short"), Text("a text longer than fifteen bytes")});
  }
  // Every copy shares the one payload still, every node is whole, every text reads as written.
  for (size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_EQ(to_string(tokens[i]), i % 2 ? "shared" : "{shared}") << i;
    ASSERT_EQ(children[i].is_node(), i % 3 != 0) << i;
    if (children[i].node()) {
      ASSERT_EQ(&children[i].node()->group().stream(), &group.stream());
    }
    ASSERT_EQ(texts[i][0], "short");
    ASSERT_EQ(texts[i][1], "a text longer than fifteen bytes");
  }
}

}  // namespace
}  // namespace lk
