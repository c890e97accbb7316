// The mutable visitor: each kind dispatches to its own method, the default walk reaches every
// node and token in order, and a pass that renames every identifier leaves none behind.
#include "syntax/visit_mut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/rename_check.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::line_col;
using syntax_testing::Source;

// Records the kinds it is called for; its own methods, generated from the same list, so that a
// kind wired to the wrong method shows as a wrong entry.
class KindRecorder : public VisitMut {
 public:
  std::vector<NodeKind> seen;
#define LK_NODE(name, snake)                \
  void visit_##snake(Node& node) override { \
    seen.push_back(NodeKind::name);         \
    walk(node);                             \
  }
#include "syntax/node_kinds.def"
#undef LK_NODE
};

TEST(VisitMut, EveryKindDispatchesToItsMethod) {
  // A chain of one node of every kind, each the last child of the one before.
  NodePtr root = make_node(static_cast<NodeKind>(0));
  Node* tail = root.get();
  for (size_t k = 1; k < kNodeKindCount; ++k) {
    tail->add(TokenTree::ident("t", Span::call_site()));
    tail->add(make_node(static_cast<NodeKind>(k)));
    tail = tail->children.back().node.get();
  }
  KindRecorder recorder;
  recorder.visit(*root);
  ASSERT_EQ(recorder.seen.size(), kNodeKindCount);
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    EXPECT_EQ(recorder.seen[k], static_cast<NodeKind>(k)) << kind_name(static_cast<NodeKind>(k));
  }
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
  std::vector<rename_check::Failure> failures = rename_check::check(**file);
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
  std::vector<rename_check::Failure> failures = rename_check::check(**file, pass);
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
  std::vector<fs::path> files;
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
    FILE* file = std::fopen(path.c_str(), "rb");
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
