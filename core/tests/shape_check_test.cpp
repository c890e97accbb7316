// The shape check: the shapes of node_kinds.def read, trees that leave them are caught with the
// node and its children named, and every fixture and Rust file of the repository passes.
#include "testing/shape_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::read_repo_file;
using syntax_testing::Source;

TEST(ShapeCheck, EveryShapeReads) { EXPECT_EQ(shape_grammar_fault(), ""); }

NodePtr parse_expr_text(std::string_view text) {
  Source source = lex_source(text);
  Result<NodePtr> expr = parse_all(source.tokens, parse_expr);
  EXPECT_TRUE(expr.ok()) << text;
  return expr ? std::move(expr).value() : make_node(NodeKind::ExprTuple);
}

// The message of the first fault of `node`, or "".
std::string fault_of(const Node& node) {
  std::optional<ShapeFault> fault = check_shapes(node);
  return fault ? fault->message : "";
}

TEST(ShapeCheck, CatchesTreesThatLeaveTheirShape) {
  // A cast without its type.
  NodePtr cast = parse_expr_text("x as u8");
  ASSERT_EQ(fault_of(*cast), "");
  cast->children.pop_back();
  EXPECT_EQ(fault_of(*cast), "ExprCast (ExprPath `as`) is not Attribute* Expr `as` Type");

  // A node of the wrong category where an expression stands, deep in the tree.
  NodePtr call = parse_expr_text("f(a, b)");
  Node* args = call->find(NodeKind::CallArgs);
  ASSERT_NE(args, nullptr);
  args->children[2].set_node(make_node(NodeKind::TypeInfer));
  args->children[2].node()->add(TokenTree::ident("_", Span::call_site()));
  std::optional<ShapeFault> fault = check_shapes(*call);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->node, args);
  EXPECT_EQ(fault->message,
            "CallArgs @paren (ExprPath `,` TypeInfer) is not @paren (Expr `,`)* Expr?");

  // A group where none belongs, and none where one does.
  NodePtr path = parse_expr_text("a");
  path->set_group(TokenTree::group(Delimiter::Parenthesis, {}, Span::call_site()));
  EXPECT_EQ(fault_of(*path), "ExprPath @paren (Path) is not Attribute* QSelf? Path");
  NodePtr no_group = make_node(NodeKind::CallArgs);
  EXPECT_EQ(fault_of(*no_group), "CallArgs () is not @paren (Expr `,`)* Expr?");

  // A two-char operator whose first char is not joint to the second is two operators.
  NodePtr range = parse_expr_text("a..b");
  ASSERT_EQ(fault_of(*range), "");
  Child& dot = range->children[1];
  ASSERT_TRUE(dot.is_token() && dot.token().is_punct('.'));
  dot.token_mut()->set_spacing(Spacing::Alone);
  EXPECT_EQ(fault_of(*range),
            "ExprRange (ExprPath `.` `.` ExprPath) is not Attribute* Expr? (`..` | `..=`) Expr?");
}

TEST(ShapeCheck, InvisibleGroupsStandForWhatTheyHold) {
  NodePtr field = make_node(NodeKind::Field);
  NodePtr visibility =
      make_node(NodeKind::Invisible, TokenTree::group(Delimiter::None, {}, Span::call_site()));
  visibility->add(make_node(NodeKind::Visibility));
  field->add(std::move(visibility));
  NodePtr type = parse_all(lex_source("u8").tokens, parse_type).value();
  field->add(std::move(type));
  EXPECT_EQ(fault_of(*field), "");

  // Holding something else, it is not the visibility.
  field->children[0].node()->children[0].set_node(make_node(NodeKind::Name));
  field->children[0].node()->children[0].node()->add(TokenTree::ident("n", Span::call_site()));
  EXPECT_EQ(fault_of(*field),
            "Field (Invisible TypePath) is not Attribute* Visibility (Name `:`)? Type");
}

// Every Rust file of the repository (fixtures included), build output and fuzz seeds aside.
TEST(ShapeCheck, EveryRepositoryFilePasses) {
  namespace fs = std::filesystem;
  const fs::path root = LATCHKIT_REPO_DIR;
  lk::Vec<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("target") || name.starts_with("build") ||
                               name.starts_with(".") || name == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
  }
  ASSERT_FALSE(ec) << ec.message();
  size_t fixtures = 0;
  for (const fs::path& path : files) {
    const std::string relative = fs::relative(path, root).generic_string();
    if (relative.starts_with("core/tests/fixtures/")) ++fixtures;
    Source source = lex_source(read_repo_file(relative));
    ASSERT_EQ(source.lex_error, "") << relative;
    Result<NodePtr> file = parse_file(source.tokens);
    ASSERT_TRUE(file.ok()) << relative << ": "
                           << syntax_testing::describe_error(source.map, file.error());
    if (std::optional<ShapeFault> fault = check_shapes(**file)) {
      ADD_FAILURE() << relative << ":"
                    << syntax_testing::line_col(source.map, first_span(*fault->node)) << ": "
                    << fault->message;
    }
  }
  EXPECT_GE(fixtures, 4u) << "the fixtures were not found";
}

}  // namespace
}  // namespace lk
