// The mutable visitor: each kind dispatches to its category's hook and then its own, the default
// walk reaches every node and token in order, nested items can be left alone, hooks replace nodes
// by nodes of other kinds, and a pass that renames every identifier leaves none behind.
#include "syntax/visit_mut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../tools/rename_check.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::line_col;
using syntax_testing::Source;

// Records the hooks it is called through, from its own methods generated from the same lists, so
// that a kind wired to the wrong method or category shows as a wrong entry.
class KindRecorder : public VisitMut {
 public:
  lk::Vec<std::string> seen;
#define LK_CATEGORY(name, snake)                      \
  void visit_##snake(Node& node) override {           \
    seen.push_back(std::string("category ") + #name); \
    visit_kind(node);                                 \
  }
#include "syntax/node_categories.def"
#undef LK_CATEGORY
#define LK_NODE(name, snake, category, shape) \
  void visit_##snake(Node& node) override {   \
    seen.push_back(#name);                    \
    walk(node);                               \
  }
#include "syntax/node_kinds.def"
#undef LK_NODE
  void visit_nested_item(Node& node) override {
    seen.push_back("nested");
    VisitMut::visit_nested_item(node);
  }
};

constexpr std::string_view category_name(NodeCategory c) {
  switch (c) {
    case NodeCategory::Part:
      return "Part";
#define LK_CATEGORY(name, snake) \
  case NodeCategory::name:       \
    return #name;
#include "syntax/node_categories.def"
#undef LK_CATEGORY
  }
  return "";
}

TEST(VisitMut, EveryKindDispatchesThroughItsCategoryToItsMethod) {
  // A chain of one node of every kind, each the last child of the one before.
  NodePtr root = make_node(static_cast<NodeKind>(0));
  Node* tail = root.get();
  for (size_t k = 1; k < kNodeKindCount; ++k) {
    tail->add(TokenTree::ident("t", Span::call_site()));
    tail->add(make_node(static_cast<NodeKind>(k)));
    tail = tail->children.back().node();
  }
  KindRecorder recorder;
  recorder.visit(*root);
  lk::Vec<std::string> expected;
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const auto kind = static_cast<NodeKind>(k);
    const NodeCategory c = category(kind);
    if (k > 0 && is_item(kind)) expected.push_back("nested");
    if (c != NodeCategory::Part) expected.push_back("category " + std::string(category_name(c)));
    expected.push_back(std::string(kind_name(kind)));
  }
  EXPECT_EQ(recorder.seen, expected);
}

TEST(NodeCategory, KindsBelongToTheirCategory) {
  struct Case {
    NodeKind kind;
    NodeCategory category;
  };
  const Case cases[] = {
      {NodeKind::TypePath, NodeCategory::Type},
      {NodeKind::TypeGroup, NodeCategory::Type},
      {NodeKind::TypeBareFn, NodeCategory::Type},
      {NodeKind::BareFnArg, NodeCategory::Part},
      {NodeKind::ExprPath, NodeCategory::Expr},
      {NodeKind::ExprGroup, NodeCategory::Expr},
      {NodeKind::ExprElems, NodeCategory::Part},
      {NodeKind::Arm, NodeCategory::Part},
      {NodeKind::PatIdent, NodeCategory::Pat},
      {NodeKind::PatRest, NodeCategory::Pat},
      {NodeKind::PatElems, NodeCategory::Part},
      {NodeKind::RangeEnd, NodeCategory::Part},
      {NodeKind::ItemFn, NodeCategory::Item},
      {NodeKind::ItemGroup, NodeCategory::Item},
      {NodeKind::Field, NodeCategory::Part},
      {NodeKind::Variant, NodeCategory::Part},
      {NodeKind::StmtLocal, NodeCategory::Stmt},
      {NodeKind::Block, NodeCategory::Part},
      {NodeKind::TypeParam, NodeCategory::GenericParam},
      {NodeKind::Generics, NodeCategory::Part},
      {NodeKind::AssocType, NodeCategory::GenericArg},
      {NodeKind::GenericArgs, NodeCategory::Part},
      {NodeKind::PredicateType, NodeCategory::Predicate},
      {NodeKind::WhereClause, NodeCategory::Part},
      {NodeKind::TraitBound, NodeCategory::Bound},
      {NodeKind::Bounds, NodeCategory::Part},
      {NodeKind::Path, NodeCategory::Part},
      {NodeKind::Invisible, NodeCategory::Part},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(category_name(category(c.kind)), category_name(c.category)) << kind_name(c.kind);
  }
  EXPECT_TRUE(is_type(NodeKind::TypeTuple) && !is_type(NodeKind::ExprTuple));
  EXPECT_TRUE(is_expr(NodeKind::ExprTuple) && !is_expr(NodeKind::PatTuple));
  EXPECT_TRUE(is_pat(NodeKind::PatTuple) && !is_pat(NodeKind::TypeTuple));
  EXPECT_TRUE(is_item(NodeKind::ItemStruct) && !is_item(NodeKind::StmtItem));
  EXPECT_TRUE(is_stmt(NodeKind::StmtItem) && !is_stmt(NodeKind::ItemStruct));
  EXPECT_TRUE(is_generic_param(NodeKind::ConstParam) && is_generic_param(NodeKind::LifetimeParam) &&
              !is_generic_param(NodeKind::Generics));
  EXPECT_TRUE(is_predicate(NodeKind::PredicateLifetime) && !is_predicate(NodeKind::Bounds));
  EXPECT_TRUE(is_generic_arg(NodeKind::GenericArgConst) && !is_generic_arg(NodeKind::GenericArgs));
  EXPECT_TRUE(is_bound(NodeKind::PreciseCapture) && !is_bound(NodeKind::BoundLifetimes));
}

// The first node of `kind` at or below `node`, depth first.
Node* find_below(Node& node, NodeKind kind) {
  if (node.kind == kind) return &node;
  for (Child& child : node.children) {
    if (child.node()) {
      if (Node* found = find_below(*child.node(), kind)) return found;
    }
  }
  return nullptr;
}

NodePtr parse_source(std::string_view text) {
  Source source = lex_source(text);
  EXPECT_EQ(source.lex_error, "");
  Result<NodePtr> file = parse_file(source.tokens);
  EXPECT_TRUE(file.ok()) << (file ? "" : file.error().text());
  return file ? std::move(file).value() : make_node(NodeKind::SourceFile);
}

// Token text without spaces: replacements are spaced as their own source was, which is not what
// these tests compare.
std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}
std::string printed(const Node& node) { return without_spaces(to_string(to_tokens(node))); }
// `text` as printed tokens, for comparisons with printed().
std::string as_printed(std::string_view text) {
  return without_spaces(to_string(lex_source(text).tokens));
}

// The type `Self` becomes `replacement` (a fresh parse each time), in whatever kind that is;
// nested items are left alone unless `enter_nested`.
class ReplaceSelfType : public VisitMut {
 public:
  ReplaceSelfType(std::string_view replacement, bool enter_nested)
      : replacement_(replacement), enter_nested_(enter_nested) {}
  int replaced = 0;

  void visit_type(Node& node) override {
    if (node.kind == NodeKind::TypePath && printed(node) == "Self") {
      Source source = lex_source(replacement_);
      Result<NodePtr> type = parse_all(source.tokens, parse_type);
      ASSERT_TRUE(type.ok());
      replace(node, std::move(type).value());
      ++replaced;
      return;
    }
    visit_kind(node);
  }
  void visit_nested_item(Node& item) override {
    if (enter_nested_) VisitMut::visit_nested_item(item);
  }

 private:
  std::string replacement_;
  bool enter_nested_;
};

TEST(VisitMut, CategoryHookReplacesNodesByOtherKinds) {
  constexpr std::string_view kSource =
      "fn f(a: Self, b: Vec<Self>) -> Self { let c: (Self, u8) = (a, b); }";
  for (const auto& [replacement, kind] :
       {std::pair{"Foo<'a, T>", NodeKind::TypePath}, std::pair{"(u8, T)", NodeKind::TypeTuple},
        std::pair{"&'a mut [T]", NodeKind::TypeReference}}) {
    NodePtr file = parse_source(kSource);
    ReplaceSelfType pass(replacement, true);
    pass.visit(*file);
    EXPECT_EQ(pass.replaced, 4) << replacement;
    const std::string r = replacement;
    EXPECT_EQ(printed(*file), as_printed("fn f(a: " + r + ", b: Vec<" + r + ">) -> " + r +
                                         " { let c: (" + r + ", u8) = (a, b); }"))
        << replacement;
    // The parent still holds the same child, now of the replacement's kind.
    Node* arg = find_below(*file, NodeKind::FnArg);
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->children.back().node()->kind, kind) << replacement;
  }
}

TEST(VisitMut, NestedItemsCanBeLeftAlone) {
  constexpr std::string_view kSource =
      "impl S { fn f(x: Self) { struct Inner(Self); fn g() -> Self { loop {} } let y: Self; } }";
  for (const bool enter : {false, true}) {
    NodePtr file = parse_source(kSource);
    Node* impl = find_below(*file, NodeKind::ItemImpl);
    ASSERT_NE(impl, nullptr);
    Node* method = find_below(*impl->find(NodeKind::ImplItems), NodeKind::ItemFn);
    ASSERT_NE(method, nullptr);
    // Started at the method: the method itself is visited, the items in its body are nested.
    ReplaceSelfType pass("T", enter);
    pass.visit(*method);
    EXPECT_EQ(printed(*method),
              as_printed(enter ? "fn f(x: T) { struct Inner(T); fn g() -> T { loop {} } let y: T; }"
                               : "fn f(x: T) { struct Inner(Self); fn g() -> Self { loop {} } "
                                 "let y: T; }"));
  }
  // Started at the impl, its methods are nested items as well.
  NodePtr file = parse_source(kSource);
  ReplaceSelfType pass("T", false);
  pass.visit(*find_below(*file, NodeKind::ItemImpl));
  EXPECT_EQ(pass.replaced, 0);
}

TEST(VisitMut, ReplaceUnwrapsAndWraps) {
  // Unwrapping: a parenthesised expression becomes the expression inside it, a node taken from
  // below the one replaced.
  class Unparen : public VisitMut {
    void visit_expr_paren(Node& node) override {
      Node* elems = node.find(NodeKind::ExprElems);
      replace(node, take(*elems->node_at(0)));
      visit(node);  // the replacement may be parenthesised again
    }
  } unparen;
  NodePtr file = parse_source("fn f() { ((a)) + (b.c) * ((d)); }");
  unparen.visit(*file);
  EXPECT_EQ(printed(*file), as_printed("fn f() { a + b.c * d; }"));
  EXPECT_EQ(find_below(*file, NodeKind::ExprParen), nullptr);

  // Wrapping: every path expression becomes a reference to it; the walk goes on with the next
  // sibling, so the new node, which holds the old one, is not visited again.
  class Borrow : public VisitMut {
    void visit_expr_path(Node& node) override {
      NodePtr reference = make_node(NodeKind::ExprReference);
      reference->add(TokenTree::punct('&', Spacing::Alone, Span::call_site()));
      reference->add(take(node));
      replace(node, std::move(reference));
    }
  } borrow;
  file = parse_source("fn f() { g(a, b); }");
  borrow.visit(*file);
  EXPECT_EQ(printed(*file), as_printed("fn f() { &g(&a, &b); }"));
}
// Numbers every token it walks; a pass that only sees tokens still reaches all of them.
class TokenNumberer : public VisitMut {
 public:
  int next = 0;
  void visit_token(TokenTree& token) override {
    token = TokenTree::ident("t" + std::to_string(next++), token.span());
  }
};

TEST(VisitMut, DefaultWalkVisitsTokensInOrder) {
  Source source = lex_source("struct S<T> where T: Copy { a: (T, [u8; 2]) }");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << file.error().text();
  TokenNumberer numberer;
  numberer.visit(**file);
  // Delimiters stay; everything else is numbered in source order.
  EXPECT_EQ(
      to_string(to_tokens(**file)),
      to_string(
          lex_source("t0 t1 t2 t3 t4 t5 t6 t7 t8 { t9 t10 (t11 t12 [t13 t14 t15]) }").tokens));
}

TEST(VisitMut, CountNodes) {
  Source source = lex_source("fn f(a: u8, b: u8) { let (c, d) = (a, b); }");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << file.error().text();
  NodeCounts counts{};
  count_nodes(**file, counts);
  auto count = [&](NodeKind k) { return counts[static_cast<size_t>(k)]; };
  EXPECT_EQ(count(NodeKind::SourceFile), 1u);
  EXPECT_EQ(count(NodeKind::ItemFn), 1u);
  EXPECT_EQ(count(NodeKind::FnArg), 2u);
  EXPECT_EQ(count(NodeKind::PatIdent), 4u);
  EXPECT_EQ(count(NodeKind::Name), 5u);  // f, a, b, c, d
  EXPECT_EQ(count(NodeKind::StmtLocal), 1u);
  EXPECT_EQ(count(NodeKind::ExprTuple), 1u);
}

// Every grammar area in one file, so that the rename reaches each kind of node with a name.
constexpr const char kAllForms[] = R"rs(
#![allow(dead_code)]
//! Inner doc.
extern crate alloc as core_alloc;
use std::{collections::{HashMap as Map, *}, fmt::{self, Debug}};
pub(crate) mod inner { pub(super) fn helper() {} }
mod outer;
/// A struct.
#[derive(Debug, Clone)]
pub struct Named<'a, T: ?Sized + 'a, const N: usize = 3> where T: Debug {
    pub field: &'a T,
    pub(in crate::inner) other: [u8; N],
}
struct Tuple(pub u8, #[cfg(x)] String);
struct Unit;
enum Choice<T> { A, B(T), C { x: T } = 3, }
union Bits { int: u32, float: f32 }
const LIMIT: usize = 10;
static mut COUNTER: u32 = 0;
type Alias<T> = Vec<T>;
trait Shape: Debug + Send where Self: Sized {
    const SIDES: u32;
    type Out: Clone;
    fn area(&self) -> f64;
    fn scaled(self, by: f64) -> Self where Self: Sized { self }
}
unsafe trait Marker {}
impl<'a, T: Debug> Shape for Named<'a, T> {
    const SIDES: u32 = 4;
    type Out = ();
    fn area(&self) -> f64 { 0.0 }
}
impl<T> Send for Unit2<T> {}
extern "C" { fn abs(input: i32) -> i32; static ERRNO: i32; }
macro_rules! square { ($x:expr) => { $x * $x }; }
fn generic<F, R>(f: F, mut items: Vec<R>) -> impl Iterator<Item = R>
where
    F: for<'b> Fn(&'b str) -> Option<R> + Copy,
    R: Clone + 'static,
{
    let pointer: *const u8 = core::ptr::null();
    let function: fn(u8) -> u8 = |x| x;
    let object: Box<dyn Fn() + Send> = Box::new(|| {});
    let tuple: (u8, (), [i32; 2], &mut [u8]) = (1, (), [1, 2], &mut []);
    let qualified = <Vec<u8> as IntoIterator>::into_iter(Vec::new());
    let Some(first) = items.first().cloned() else { return items.into_iter() };
    let closure = move |a: u8, (b, c): (u8, u8)| -> u8 { a + b * c };
    'outer: for (index, value) in items.iter().enumerate() {
        while let Some(x) = f("x") { if index > 3 { break 'outer; } else { continue; } }
        match value {
            Choice::A | Choice::B(_) if index == 0 => {}
            Choice::C { x: ref mut inner, .. } => { *inner += 1; }
            &[first, .., last] => {}
            0..=9 | 10.. => {}
            binding @ Named { field, .. } => drop(binding),
            _ => unreachable!("no {}", index),
        }
    }
    let number = -(1 + 2) * 3 as i64 / 4 % 5 << 1 | 2 & 3 ^ 4;
    let range = ..=number;
    let reference = &mut items[0..2];
    let value = unsafe { COUNTER += 1; COUNTER };
    let block = async move { future.await? };
    let constant = const { 5 };
    let labelled = 'block: { break 'block 1; };
    let structure = Named { field: &value, other: [0; 3] };
    let updated = Named { other: [1; 3], ..structure };
    let method = items.iter().map(|item| item.clone()).collect::<Vec<_>>();
    let cast = value as u64 >= 3 && !flag || number != 0;
    let array = [square!(2); 4];
    let r#type = loop { break 5; };
    return items.into_iter();
}
)rs";

void expect_rename_leaves_nothing(const std::string& label, std::string_view text) {
  Source source = lex_source(text);
  ASSERT_TRUE(source.lex_error.empty()) << label << ": " << source.lex_error;
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << label << ": "
                         << syntax_testing::describe_error(source.map, file.error());
  lk::Vec<rename_check::Failure> failures = rename_check::check(**file);
  for (const rename_check::Failure& f : failures) {
    ADD_FAILURE() << label << ":" << line_col(source.map, f.span) << ": " << f.message;
  }
}

TEST(VisitMut, RenameReachesEveryIdentifier) {
  expect_rename_leaves_nothing("all forms", kAllForms);
}

// The check itself: a pass that skips one kind of node leaves its identifiers behind.
TEST(VisitMut, RenameCheckCatchesASkippedKind) {
  class SkipsClosures : public rename_check::RenameIdents {
    void visit_expr_closure(Node&) override {}
  };
  Source source = lex_source("fn f() { let g = |value| value + other; }");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << file.error().text();
  SkipsClosures pass;
  lk::Vec<rename_check::Failure> failures = rename_check::check(**file, pass);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message, "identifier `value` not renamed (found `value`)");
  EXPECT_EQ(line_col(source.map, failures[0].span), "1:18");
}

// Raw-token nodes keep their identifiers; attribute paths and macro paths are renamed.
TEST(VisitMut, RenameLeavesRawTokens) {
  Source source = lex_source("#[derive(Debug)] struct S { f: m!(keep) }");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok()) << file.error().text();
  rename_check::RenameIdents pass;
  pass.visit(**file);
  EXPECT_EQ(to_string(to_tokens(**file)),
            to_string(lex_source("#[x_derive(Debug)] struct x_S { x_f: x_m!(keep) }").tokens));
}

// Every Rust file of the repository: build output aside, and fuzz seeds, which are arbitrary input.
TEST(VisitMut, RenameOnRepositoryFiles) {
  namespace fs = std::filesystem;
  const fs::path root = LATCHKIT_REPO_DIR;
  lk::Vec<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("target") || name.starts_with("build") ||
                               name.starts_with(".") || name == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
  }
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    std::string text;
    FILE* file = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    expect_rename_leaves_nothing(fs::relative(path, root).string(), text);
  }
}

}  // namespace
}  // namespace lk
