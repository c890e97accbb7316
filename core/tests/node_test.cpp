// The node queries generators build on: the spans of a node's first and last printed token (nodes
// that print nothing are passed over), and the child lookups by kind, keyword and punctuation.
#include "syntax/node.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::lex_with_fragments;
using syntax_testing::line_col;
using syntax_testing::Source;

TEST(Node, FirstAndLastSpanOfParsedItems) {
  struct Case {
    const char* source;
    lk::Vec<std::string> fragments;  // `$N` in the source: an invisible group of fragment N
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      // The empty Visibility prints nothing: the first token is `struct`.
      {"struct S;", {}, "1:0", "1:8"},
      {"pub struct S { a: u8 }", {}, "1:0", "1:13"},  // the braces are the last tree
      {"pub(crate) fn f() -> u8 { 1 }", {}, "1:0", "1:24"},
      // A cast starts inside its first child node and ends in its last.
      {"const C: u8 = x as u8;", {}, "1:0", "1:21"},
      // An empty `$vis` prints its invisible group, which is the first tree.
      {"$0 struct S;", {""}, "1:0", "1:11"},
      {"impl<T> Tr for S<T> where T: Copy {}", {}, "1:0", "1:34"},
  };
  for (const Case& c : cases) {
    Source source = lex_with_fragments(c.source, c.fragments);
    ASSERT_EQ(source.lex_error, "") << c.source;
    Result<NodePtr> item = parse_all(source.tokens, parse_item);
    ASSERT_TRUE(item.ok()) << c.source << ": " << item.error().text();
    EXPECT_EQ(line_col(source.map, first_span(**item)), c.first) << c.source;
    EXPECT_EQ(line_col(source.map, last_span(**item)), c.last) << c.source;
  }
}

TEST(Node, SpansPassOverNodesThatPrintNothing) {
  const Span a = Span::at(11), b = Span::at(12), group = Span::at(13);
  auto empty = [] { return make_node(NodeKind::Visibility); };

  // Empty children on both sides of the one token, at two depths.
  NodePtr node = make_node(NodeKind::Field);
  node->add(empty());
  NodePtr inner = make_node(NodeKind::Name);
  inner->add(empty());
  inner->add(TokenTree::ident("a", a));
  inner->add(empty());
  node->add(std::move(inner));
  node->add(empty());
  EXPECT_EQ(first_span(*node), a);
  EXPECT_EQ(last_span(*node), a);

  // Tokens after it: the last span moves, the first stays.
  node->add(TokenTree::punct(';', Spacing::Alone, b));
  node->add(empty());
  EXPECT_EQ(first_span(*node), a);
  EXPECT_EQ(last_span(*node), b);

  // Nothing printed at all: the call site.
  NodePtr nothing = make_node(NodeKind::Field);
  nothing->add(empty());
  nothing->add(empty());
  EXPECT_EQ(first_span(*nothing), Span::call_site());
  EXPECT_EQ(last_span(*nothing), Span::call_site());

  // An empty group still prints its delimiters: its span, on either side.
  NodePtr block = make_node(NodeKind::Block, TokenTree::group(Delimiter::Brace, {}, group));
  nothing->add(std::move(block));
  nothing->add(empty());
  EXPECT_EQ(first_span(*nothing), group);
  EXPECT_EQ(last_span(*nothing), group);
}

TEST(Node, ChildLookupsLookAtDirectChildrenOnly) {
  Source source = lex_source("r#struct struct , union : union");
  ASSERT_EQ(source.tokens.size(), 6u);
  const TokenVec& t = source.tokens;
  NodePtr node = make_node(NodeKind::Field);
  node->add(t[0]);  // r#struct: raw, no keyword
  node->add(t[1]);  // struct
  NodePtr first = make_node(NodeKind::TypePath);
  NodePtr name = make_node(NodeKind::Name);
  name->add(t[3]);  // union, below the child
  first->add(std::move(name));
  first->add(t[4]);  // `:`, below the child
  Node* first_path = first.get();
  node->add(std::move(first));
  node->add(t[2]);  // `,`
  NodePtr second = make_node(NodeKind::TypePath);
  Node* second_path = second.get();
  node->add(std::move(second));
  node->add(t[5]);  // union

  EXPECT_EQ(node->find(NodeKind::TypePath), first_path);
  EXPECT_EQ(node->find_all(NodeKind::TypePath), (lk::Vec<Node*>{first_path, second_path}));
  EXPECT_EQ(node->find(NodeKind::Name), nullptr) << "a grandchild is not a child";
  EXPECT_TRUE(node->find_all(NodeKind::ExprPath).empty());

  EXPECT_EQ(node->find_keyword(kw::Struct), &node->children[1].token()) << "not the raw `r#struct`";
  EXPECT_EQ(node->find_keyword(kw::Union), &node->children[5].token())
      << "not the `union` inside a child node";
  EXPECT_EQ(node->find_keyword(kw::Enum), nullptr);
  EXPECT_EQ(node->find_punct(','), &node->children[3].token());
  EXPECT_EQ(node->find_punct(':'), nullptr) << "inside a child node";
  EXPECT_EQ(node->find_punct('u'), nullptr);

  EXPECT_EQ(node->node_at(2), first_path);
  EXPECT_EQ(node->node_at(3), nullptr) << "a token";
  EXPECT_EQ(node->token_at(2), nullptr) << "a node";
  EXPECT_EQ(node->token_at(6), nullptr) << "past the end";
}

TEST(Node, ReplaceAndTake) {
  Source source = lex_source("(a)");
  Result<NodePtr> expr = parse_all(source.tokens, parse_expr);
  ASSERT_TRUE(expr.ok());
  Node& paren = **expr;
  ASSERT_EQ(paren.kind, NodeKind::ExprParen);
  // The replacement comes from below the node replaced.
  Node* elems = paren.find(NodeKind::ExprElems);
  replace(paren, take(*elems->node_at(0)));
  EXPECT_EQ(paren.kind, NodeKind::ExprPath);
  EXPECT_FALSE(paren.delimited());
  EXPECT_EQ(to_string(to_tokens(paren)), "a");

  // Taking leaves an empty node of the kind; the taken node keeps the group.
  NodePtr block = make_node(NodeKind::Block, source.tokens[0]);
  block->add(TokenTree::ident("b", Span::call_site()));
  NodePtr taken = take(*block);
  EXPECT_EQ(block->kind, NodeKind::Block);
  EXPECT_TRUE(block->children.empty());
  EXPECT_FALSE(block->delimited());
  EXPECT_TRUE(taken->delimited());
  EXPECT_EQ(to_string(to_tokens(*taken)), "(b)");
}

// The last Name of the tree in reading order, or nullptr.
Node* last_name(Node& node) {
  Node* found = node.kind == NodeKind::Name ? &node : nullptr;
  for (Child& c : node.children) {
    if (c.node()) {
      if (Node* below = last_name(*c.node())) found = below;
    }
  }
  return found;
}

// A tree freed as it prints gives the tokens printing it whole gives, and hands back the very input
// groups that nothing changed: before and after renaming the last Name of the item.
TEST(Node, IntoTokensPrintsWhatToTokensPrints) {
  struct Case {
    const char* source;
    lk::Vec<std::string> fragments;
    const char* kept;          // the item's own groups that come back as they were read
    const char* kept_renamed;  // the same after the rename
  };
  const Case cases[] = {
      {"fn f(a: u8) -> [u8; 2] { let x = (a, [a]); g(x) }", {}, "([{", "(["},
      {"impl<T> Tr for S<T> where T: Copy { fn g(&self) {} }", {}, "{", ""},
      {"$0 struct S($1);", {"pub", "u8"}, "~(", "~("},  // `S` is in no group
  };
  for (const Case& c : cases) {
    Source source = lex_with_fragments(c.source, c.fragments);
    ASSERT_EQ(source.lex_error, "") << c.source;
    Result<NodePtr> item = parse_all(source.tokens, parse_item);
    ASSERT_TRUE(item.ok()) << c.source << ": " << item.error().text();
    for (const bool renamed : {false, true}) {
      if (renamed) {
        Node* name = last_name(**item);
        ASSERT_NE(name, nullptr) << c.source;
        name->children.clear();
        name->add(TokenTree::ident("renamed", Span::call_site()));
      }
      const TokenVec whole = to_tokens(**item);
      const TokenVec freed = into_tokens(clone(**item));
      ASSERT_EQ(freed, whole) << c.source;
      ASSERT_EQ(whole.size(), source.tokens.size()) << c.source;
      std::string kept;
      for (size_t i = 0; i < whole.size(); ++i) {
        if (!whole[i].is_group()) continue;
        const bool whole_kept = &whole[i].stream() == &source.tokens[i].stream();
        EXPECT_EQ(&freed[i].stream() == &source.tokens[i].stream(), whole_kept) << c.source;
        if (whole_kept) kept += "({[~"[static_cast<int>(whole[i].delimiter())];
      }
      EXPECT_EQ(kept, renamed ? c.kept_renamed : c.kept) << c.source << (renamed ? " renamed" : "");
    }
  }
}

}  // namespace
}  // namespace lk
