// `#[pinned_drop]`: the expansion of valid blocks (golden tokens and the spans the rewrite fixes),
// and every check of the validation with its message, its span and what goes out beside it.
#include <gtest/gtest.h>

#include "macro_test_support.h"
#include "pinned_drop/mod.h"
#include "rewrite_test_support.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using testing::compile_errors;
using testing::lex_or_fail;
using testing::rewrites_to;

// The expansion of `item` under `#[pinned_drop(args)]`, with the map that places its spans.
struct Expansion {
  explicit Expansion(std::string_view item, std::string_view args = "") {
    const TokenVec arg_tokens = lex_or_fail(args, map);
    out = pinned_drop(arg_tokens, lex_or_fail(item, map));
  }
  // `item` with `$N` fragments, as `macro_rules!` hands them over.
  Expansion(std::string_view item, const lk::Vec<std::string>& fragments) {
    syntax_testing::Source source = syntax_testing::lex_with_fragments(item, fragments);
    EXPECT_TRUE(source.lex_error.empty()) << source.lex_error;
    map = std::move(source.map);
    out = pinned_drop({}, source.tokens);
  }
  SourceMap map;
  TokenVec out;
};

TEST(PinnedDropExpansion, GoldenExpansions) {
  struct Case {
    const char* item;
    const char* expected;
  };
  const Case cases[] = {
      {"impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) { let _ = &self.a; } }",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl ::latchkit::__private::PinnedDrop for Foo {"
       "  unsafe fn drop(self: Pin<&mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner(__self: Pin<&mut Foo>) { fn __drop_inner() {} let _ = &__self.a; }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      // `mut` moves to the inner parameter; the block's generics and where clause go with it.
      {"impl<T: Copy> PinnedDrop for Foo<T> where T: Clone {"
       "  fn drop(mut self: Pin<&mut Self>) { Self::f(&self); }"
       "}",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl<T: Copy> ::latchkit::__private::PinnedDrop for Foo<T> where T: Clone {"
       "  unsafe fn drop(self: Pin<&mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner<T: Copy>(mut __self: Pin<&mut Foo<T>>) where T: Clone {"
       "      fn __drop_inner() {} <Foo<T>>::f(&__self);"
       "    }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      {"impl<'a> PinnedDrop for Foo<'a> { fn drop(self: core::pin::Pin<&'a mut Self>) {} }",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl<'a> ::latchkit::__private::PinnedDrop for Foo<'a> {"
       "  unsafe fn drop(self: core::pin::Pin<&'a mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner<'a>(__self: core::pin::Pin<&'a mut Foo<'a>>) { fn __drop_inner() {} }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      // The block's attributes, doc comments included, come first; the method's are on both
      // functions; its own generics and where clause stay on the outer one only; its inner
      // attributes stay in both bodies.
      {"/// Docs.\n#[allow(dead_code)] impl<T> PinnedDrop for Foo<T> {"
       "  #[inline] fn drop<U>(self: ::std::pin::Pin<&mut Self>) -> () where U: Copy {"
       "    #![allow(unused)] let x: Self = Self { a: self.a };"
       "  }"
       "}",
       "/// Docs.\n#[allow(dead_code)] #[doc(hidden)] #[allow(unused_qualifications)]"
       "impl<T> ::latchkit::__private::PinnedDrop for Foo<T> {"
       "  #[inline] unsafe fn drop<U>(self: ::std::pin::Pin<&mut Self>) -> () where U: Copy {"
       "    #![allow(unused)]"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)] "
       "#[inline]"
       "    fn __drop_inner<T>(__self: ::std::pin::Pin<&mut Foo<T>>) -> () {"
       "      #![allow(unused)] fn __drop_inner() {} let x: Foo<T> = Foo::<T> { a: __self.a };"
       "    }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      // The method's own lifetime, which a receiver `Pin<&'a mut Self>` needs, goes to the inner
      // function as well, after the block's lifetimes; its type parameters do not.
      {"impl<'b, T> PinnedDrop for Foo<'b, T> {"
       "  fn drop<'a, U>(self: core::pin::Pin<&'a mut Self>) {}"
       "}",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl<'b, T> ::latchkit::__private::PinnedDrop for Foo<'b, T> {"
       "  unsafe fn drop<'a, U>(self: core::pin::Pin<&'a mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner<'b, 'a, T>(__self: core::pin::Pin<&'a mut Foo<'b, T>>) {"
       "      fn __drop_inner() {}"
       "    }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      {"impl PinnedDrop for Foo { fn drop<'a>(self: Pin<&'a mut Self>) {} }",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl ::latchkit::__private::PinnedDrop for Foo {"
       "  unsafe fn drop<'a>(self: Pin<&'a mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner<'a>(__self: Pin<&'a mut Foo>) { fn __drop_inner() {} }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      // Qualifiers stay on both functions; `unsafe` goes after `const` and `async`.
      {"impl PinnedDrop for Foo { const extern \"C\" fn drop(#[cfg(all())] self: Pin<&mut Self>) "
       "{} }",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl ::latchkit::__private::PinnedDrop for Foo {"
       "  const unsafe extern \"C\" fn drop(#[cfg(all())] self: Pin<&mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    const extern \"C\" fn __drop_inner(#[cfg(all())] __self: Pin<&mut Foo>) {"
       "      fn __drop_inner() {}"
       "    }"
       "    __drop_inner(self);"
       "  }"
       "}"},
      // A self type with a path: `::<` is not needed behind a qualified self.
      {"impl PinnedDrop for a::Foo<u8> { fn drop(self: Pin<&mut Self>) { Self::V(1); } }",
       "#[doc(hidden)] #[allow(unused_qualifications)]"
       "impl ::latchkit::__private::PinnedDrop for a::Foo<u8> {"
       "  unsafe fn drop(self: Pin<&mut Self>) {"
       "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
       "    fn __drop_inner(__self: Pin<&mut a::Foo<u8>>) { fn __drop_inner() {} "
       "<a::Foo<u8>>::V(1); }"
       "    __drop_inner(self);"
       "  }"
       "}"},
  };
  for (const Case& c : cases) {
    Expansion e(c.item);
    EXPECT_TRUE(rewrites_to(e.out, lex_source(c.expected).tokens)) << c.item;
  }
}

// A self type from a `$t:ty` fragment is still a path type; the inner function names the type
// itself.
TEST(PinnedDropExpansion, SelfTypeFromAFragment) {
  Expansion e("impl PinnedDrop for $0 { fn drop(self: Pin<&mut Self>) { Self::f(self); } }",
              lk::Vec<std::string>{"Foo<T>"});
  const TokenVec expected =
      syntax_testing::lex_with_fragments(
          "#[doc(hidden)] #[allow(unused_qualifications)]"
          "impl ::latchkit::__private::PinnedDrop for $0 {"
          "  unsafe fn drop(self: Pin<&mut Self>) {"
          "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
          "    fn __drop_inner(__self: Pin<&mut Foo<T>>) {"
          "      fn __drop_inner() {} <Foo<T>>::f(__self);"
          "    }"
          "    __drop_inner(self);"
          "  }"
          "}",
          {"Foo<T>"})
          .tokens;
  EXPECT_TRUE(rewrites_to(e.out, expected));
}

// A method from an `$i:item` fragment is rewritten inside its invisible group; a body from a
// `$b:block` fragment as well.
TEST(PinnedDropExpansion, MethodAndBodyFromFragments) {
  Expansion item("impl PinnedDrop for Foo { $0 }",
                 lk::Vec<std::string>{"fn drop(self: Pin<&mut Self>) { self.a; }"});
  EXPECT_TRUE(rewrites_to(
      item.out,
      syntax_testing::lex_with_fragments(
          "#[doc(hidden)] #[allow(unused_qualifications)]"
          "impl ::latchkit::__private::PinnedDrop for Foo { $0 }",
          {"unsafe fn drop(self: Pin<&mut Self>) {"
           "  #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
           "  fn __drop_inner(__self: Pin<&mut Foo>) { fn __drop_inner() {} __self.a; }"
           "  __drop_inner(self);"
           "}"})
          .tokens));
  Expansion body("impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) $0 }",
                 lk::Vec<std::string>{"{ self.a; }"});
  // Both bodies keep the fragment's group: the outer one holds the new statements.
  const TokenVec outer_body =
      syntax_testing::lex_with_fragments(
          "{"
          "  #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
          "  fn __drop_inner(__self: Pin<&mut Foo>) $0"
          "  __drop_inner(self);"
          "}",
          {"{ fn __drop_inner() {} __self.a; }"})
          .tokens;
  EXPECT_TRUE(
      rewrites_to(body.out, syntax_testing::substitute_fragments(
                                lex_source("#[doc(hidden)] #[allow(unused_qualifications)]"
                                           "impl ::latchkit::__private::PinnedDrop for Foo {"
                                           "  unsafe fn drop(self: Pin<&mut Self>) $0"
                                           "}")
                                    .tokens,
                                {outer_body})));
}

// The rows of the `Self`/`self` table, inside a drop body.
TEST(PinnedDropExpansion, SelfAndSelfInADropBody) {
  Expansion e(
      "impl<T> PinnedDrop for Foo<T> {"
      "  fn drop(self: Pin<&mut Self>) {"
      "    let _: Box<Self> = Self::new();"
      "    let _ = Self { a: 1 };"
      "    let _ = <Self as Tr>::X;"
      "    if let Self::V(x) = self.get() {}"
      "    match self.as_ref().get_ref() { Self { a, .. } => {} }"
      "    let _ = || (self.a, self.m(), self);"
      "    self::g();"
      "    println!(\"{}\", Self::N, self.a);"
      "    m!(Self: Tr);"
      "    m!(fn f() {} Self);"
      "    fn g() -> Self { self }"
      "    macro_rules! m { () => { Self::X } }"
      "  }"
      "}");
  const TokenVec expected =
      lex_source(
          "#[doc(hidden)] #[allow(unused_qualifications)]"
          "impl<T> ::latchkit::__private::PinnedDrop for Foo<T> {"
          "  unsafe fn drop(self: Pin<&mut Self>) {"
          "    #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)]"
          "    fn __drop_inner<T>(__self: Pin<&mut Foo<T>>) {"
          "      fn __drop_inner() {}"
          "      let _: Box<Foo<T>> = <Foo<T>>::new();"
          "      let _ = Foo::<T> { a: 1 };"
          "      let _ = <Foo<T> as Tr>::X;"
          "      if let Foo::<T>::V(x) = __self.get() {}"
          "      match __self.as_ref().get_ref() { Foo::<T> { a, .. } => {} }"
          "      let _ = || (__self.a, __self.m(), __self);"
          "      self::g();"
          "      println!(\"{}\", <Foo<T>>::N, __self.a);"
          "      m!(Foo<T>: Tr);"
          "      m!(fn f() {} Self);"
          "      fn g() -> Self { self }"
          "      macro_rules! m { () => { <Foo<T>>::X } }"
          "    }"
          "    __drop_inner(self);"
          "  }"
          "}")
          .tokens;
  EXPECT_TRUE(rewrites_to(e.out, expected));
}

TEST(PinnedDropExpansion, SpansOfWhatTheRewriteAdds) {
  Expansion e("impl PinnedDrop for Foo { fn drop(mut self: Pin<&mut Self>) { Self::f(self); } }");
  const lk::Vec<std::string> all = syntax_testing::spans_of(e.out, e.map);
  const lk::Vec<std::string> expected = {
      // #[doc(hidden)] #[allow(unused_qualifications)] at the call site.
      "#@?", "group@?", "doc@?", "group@?", "hidden@?", "#@?", "group@?", "allow@?", "group@?",
      "unused_qualifications@?", "impl@1:0",
      // The companion's path at the user's `PinnedDrop`.
      ":@1:5", ":@1:5", "latchkit@1:5", ":@1:5", ":@1:5", "__private@1:5", ":@1:5", ":@1:5",
      "PinnedDrop@1:5", "for@1:16", "Foo@1:20", "group@1:24",
      // The outer method: `unsafe` added, `mut` gone, the rest as written.
      "unsafe@?", "fn@1:26", "drop@1:29", "group@1:33", "self@1:38", ":@1:42", "Pin@1:44", "<@1:47",
      "&@1:48", "mut@1:49", "Self@1:53", ">@1:57", "group@1:60", "#@?", "group@?", "allow@?",
      "group@?", "clippy@?", ":@?", ":@?", "needless_pass_by_value@?", "#@?", "group@?", "allow@?",
      "group@?", "clippy@?", ":@?", ":@?", "missing_const_for_fn@?",
      // The inner function: its name at the call site, `mut` and `__self` at the user's
      // receiver, the `:` at the call site, `Self` replaced at its own span.
      "fn@1:26", "__drop_inner@?", "group@1:33", "mut@1:34", "__self@1:38", ":@?", "Pin@1:44",
      "<@1:47", "&@1:48", "mut@1:49", "Foo@1:53", ">@1:57", "group@1:60", "fn@?", "__drop_inner@?",
      "group@?", "group@?", "<@1:62", "Foo@1:62", ">@1:62", ":@1:66", ":@1:67", "f@1:68",
      "group@1:69", "__self@1:70", ";@1:75",
      // The call: `__drop_inner` at the call site, `self` at the user's receiver.
      "__drop_inner@?", "group@?", "self@1:38", ";@?"};
  for (size_t i = 0; i < std::max(all.size(), expected.size()); ++i) {
    EXPECT_EQ(i < all.size() ? all[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
        << "token " << i;
  }
}

// What goes out for an invalid block: exactly one error, then the fallback implementation (when
// the self type is a path type) and nothing of the user's block.
struct Rejection {
  std::string error;  // "message @ start / end"
  TokenVec rest;      // the tokens after the error
};

Rejection reject(std::string_view args, std::string_view item, SourceMap& map) {
  const TokenVec arg_tokens = lex_or_fail(args, map);
  const TokenVec out = pinned_drop(arg_tokens, lex_or_fail(item, map));
  constexpr size_t kErrorTokens = 8;  // `:: core :: compile_error ! { "…" }`
  Rejection r;
  const lk::Vec<std::string> errors = compile_errors(testing::slice(out, 0, kErrorTokens), map);
  r.error = errors.size() == 1 ? errors[0] : "no single error: " + to_string(out);
  r.rest = testing::slice(out, kErrorTokens, out.size());
  return r;
}

constexpr const char* kFallbackFoo =
    "impl ::latchkit::__private::PinnedDrop for Foo {"
    "  unsafe fn drop(self: ::latchkit::__private::Pin<&mut Self>) {}"
    "}";

TEST(PinnedDropValidation, EveryCheckWithItsMessageAndSpan) {
  struct Case {
    const char* args;
    const char* item;
    const char* error;
    const char* fallback;  // nullptr: nothing after the error
  };
  const Case cases[] = {
      // 1: arguments, before the block is looked at.
      {"x", "impl PinnedDrop for Foo { fn g() {} }", "unexpected argument: `x` @ 1:0-1:1 / 1:0-1:1",
       kFallbackFoo},
      {"a = 1, b", "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }",
       "unexpected argument: `a = 1 , b` @ 1:0-1:1 / 1:7-1:8", kFallbackFoo},
      // 2: a second #[pinned_drop] (the first one invoked the macro).
      {"",
       "#[doc = \"d\"] #[pinned_drop] impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }",
       "duplicate #[pinned_drop] attribute @ 1:13-1:14 / 1:14-1:27", kFallbackFoo},
      // 3, 4: not the trait, or not named by the single identifier.
      {"", "impl Foo { fn drop(self: Pin<&mut Self>) {} }",
       "#[pinned_drop] may only be used on implementation for the `PinnedDrop` trait @ 1:5-1:8 / "
       "1:5-1:8",
       kFallbackFoo},
      {"", "impl Drop for Foo { fn drop(&mut self) {} }",
       "#[pinned_drop] may only be used on implementation for the `PinnedDrop` trait @ 1:5-1:9 / "
       "1:5-1:9",
       kFallbackFoo},
      {"", "impl latchkit::PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }",
       "#[pinned_drop] may only be used on implementation for the `PinnedDrop` trait @ 1:5-1:13 / "
       "1:15-1:25",
       kFallbackFoo},
      {"", "impl PinnedDrop<u8> for Foo { fn drop(self: Pin<&mut Self>) {} }",
       "#[pinned_drop] may only be used on implementation for the `PinnedDrop` trait @ 1:5-1:15 / "
       "1:18-1:19",
       kFallbackFoo},
      // 5
      {"", "unsafe impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }",
       "implementing the trait `PinnedDrop` is not unsafe @ 1:0-1:6 / 1:0-1:6", kFallbackFoo},
      // 6: over the whole block.
      {"", "impl PinnedDrop for Foo {}",
       "not all trait items implemented, missing: `drop` @ 1:0-1:4 / 1:24-1:26", kFallbackFoo},
      // 7: no fallback for a type that is not a path type.
      {"", "impl PinnedDrop for &Foo { fn drop(self: Pin<&mut Self>) {} }",
       "implementing the trait `PinnedDrop` on this type is unsupported @ 1:20-1:21 / 1:21-1:24",
       nullptr},
      {"", "impl PinnedDrop for (A, B) { fn drop(self: Pin<&mut Self>) {} }",
       "implementing the trait `PinnedDrop` on this type is unsupported @ 1:20-1:26 / 1:20-1:26",
       nullptr},
      // 8: the items.
      {"", "impl PinnedDrop for Foo { const N: u8 = 0; }",
       "const `N` is not a member of trait `PinnedDrop` @ 1:26-1:31 / 1:41-1:42", kFallbackFoo},
      {"", "impl PinnedDrop for Foo { type X = u8; }",
       "type `X` is not a member of trait `PinnedDrop` @ 1:26-1:30 / 1:37-1:38", kFallbackFoo},
      {"", "impl PinnedDrop for Foo { m!(); }",
       "unsupported item in a #[pinned_drop] impl: expected only `fn drop(self: Pin<&mut Self>) "
       "{ ... }` @ 1:26-1:27 / 1:30-1:31",
       kFallbackFoo},
      {"", "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>); }",
       "unsupported item in a #[pinned_drop] impl: expected only `fn drop(self: Pin<&mut Self>) "
       "{ ... }` @ 1:26-1:28 / 1:55-1:56",
       kFallbackFoo},
      {"",
       "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} fn drop(self: Pin<&mut Self>) "
       "{} }",
       "duplicate definitions with name `drop` @ 1:59-1:61 / 1:89-1:91", kFallbackFoo},
      // (a), checked before the duplicate: a second function of another name.
      {"",
       "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} fn g(self: Pin<&mut Self>) {} }",
       "method `g` is not a member of trait `PinnedDrop` @ 1:62-1:63 / 1:62-1:63", kFallbackFoo},
      // (b)
      {"", "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) -> u8 { 0 } }",
       "method `drop` must return the unit type @ 1:59-1:61 / 1:59-1:61", kFallbackFoo},
      {"", "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) -> (u8,) { 0 } }",
       "method `drop` must return the unit type @ 1:59-1:64 / 1:59-1:64", kFallbackFoo},
      // (c) at the parentheses; (d) over every parameter.
      {"", "impl PinnedDrop for Foo { fn drop() {} }",
       "method `drop` must take an argument `self: Pin<&mut Self>` @ 1:33-1:35 / 1:33-1:35",
       kFallbackFoo},
      {"", "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>, x: u8) {} }",
       "method `drop` must take an argument `self: Pin<&mut Self>` @ 1:34-1:38 / 1:59-1:61",
       kFallbackFoo},
      // (f), and (e) before it.
      {"", "impl PinnedDrop for Foo { unsafe fn drop(self: Pin<&mut Self>) {} }",
       "implementing the method `drop` is not unsafe @ 1:26-1:32 / 1:26-1:32", kFallbackFoo},
      {"", "impl PinnedDrop for Foo { unsafe fn drop(&self) {} }",
       "method `drop` must take an argument `self: Pin<&mut Self>` @ 1:41-1:42 / 1:42-1:46",
       kFallbackFoo},
      // A target feature on the method, also one a `cfg_attr` may turn on: the whole attribute,
      // or the item of the `cfg_attr` list that names it.
      {"",
       "impl PinnedDrop for Foo { #[target_feature(enable = \"avx2\")] fn drop(self: Pin<&mut "
       "Self>) {} }",
       "`#[target_feature(..)]` cannot be applied to safe trait method @ 1:26-1:27 / 1:27-1:60",
       kFallbackFoo},
      {"",
       "impl PinnedDrop for Foo { #[cfg_attr(unix, inline, cfg_attr(all(), "
       "r#target_feature(enable = \"avx2\")))] fn drop(self: Pin<&mut Self>) {} }",
       "`#[target_feature(..)]` cannot be applied to safe trait method @ 1:67-1:83 / 1:83-1:100",
       kFallbackFoo},
      // The fallback keeps the block's generics (bounds, no defaults) and where clause.
      {"x",
       "impl<'a, T: Copy = u8, const N: usize = 3> PinnedDrop for Foo<'a, T, N> where T: 'a {}",
       "unexpected argument: `x` @ 1:0-1:1 / 1:0-1:1",
       "impl<'a, T: Copy, const N: usize> ::latchkit::__private::PinnedDrop for Foo<'a, T, N>"
       "  where T: 'a {"
       "  unsafe fn drop(self: ::latchkit::__private::Pin<&mut Self>) {}"
       "}"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const Rejection r = reject(c.args, c.item, map);
    EXPECT_EQ(r.error, c.error) << c.item;
    const TokenVec fallback = c.fallback ? lex_source(c.fallback).tokens : TokenVec{};
    EXPECT_TRUE(rewrites_to(r.rest, fallback)) << c.item;
  }
}

// `crate = path`: the companion trait is reached through the path given, in the rewrite and in the
// fallback; every other argument is refused as before, from the first one on.
TEST(PinnedDropValidation, TheCratePathArgument) {
  {
    const Expansion e("impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }",
                      "crate = ::facade::latchkit,");
    EXPECT_TRUE(
        rewrites_to(e.out, lex_source("#[doc(hidden)] #[allow(unused_qualifications)]"
                                      "impl ::facade::latchkit::__private::PinnedDrop for Foo {"
                                      "  unsafe fn drop(self: Pin<&mut Self>) {"
                                      "    #[allow(clippy::needless_pass_by_value)]"
                                      "    #[allow(clippy::missing_const_for_fn)]"
                                      "    fn __drop_inner(__self: Pin<&mut Foo>) {"
                                      "      fn __drop_inner() {}"
                                      "    }"
                                      "    __drop_inner(self);"
                                      "  }"
                                      "}")
                               .tokens));
  }
  constexpr const char* kFallbackPins =
      "impl pins::__private::PinnedDrop for Foo {"
      "  unsafe fn drop(self: pins::__private::Pin<&mut Self>) {}"
      "}";
  struct Case {
    const char* args;
    const char* error;
    const char* fallback;
  };
  const Case cases[] = {
      {"crate", "expected `crate = <path>`, found `crate` @ 1:0-1:5 / 1:0-1:5", kFallbackFoo},
      {"crate = 1", "expected identifier @ 1:8-1:9 / 1:8-1:9", kFallbackFoo},
      {"crate = a, crate = b", "duplicate `crate` argument @ 1:11-1:16 / 1:19-1:20", kFallbackFoo},
      {"crate = pins, x", "unexpected argument: `x` @ 1:14-1:15 / 1:14-1:15", kFallbackPins},
      {"crate = pins,, x", "unexpected argument: `, x` @ 1:13-1:14 / 1:15-1:16", kFallbackPins},
      // The first argument that is not `crate` is reported, whatever follows it.
      {"x, crate = 1", "unexpected argument: `x , crate = 1` @ 1:0-1:1 / 1:11-1:12", kFallbackFoo},
      // A valid block's path reaches the fallback of a later error too.
      {"crate = pins", nullptr, kFallbackPins},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const Rejection r =
        reject(c.args,
               c.error ? "impl PinnedDrop for Foo { fn drop(self: Pin<&mut Self>) {} }"
                       : "impl PinnedDrop for Foo {}",
               map);
    EXPECT_EQ(r.error,
              c.error ? c.error
                      : "not all trait items implemented, missing: `drop` @ 1:0-1:4 / 1:24-1:26")
        << c.args;
    EXPECT_TRUE(rewrites_to(r.rest, lex_source(c.fallback).tokens)) << c.args;
  }
}

// Receivers of (e), each alone in an otherwise valid block, and the ones that pass.
TEST(PinnedDropValidation, Receivers) {
  const char* rejected[] = {
      "&mut self",
      "self",
      "&self",
      "mut self",
      "self: Box<Self>",
      "self: Pin<&Self>",
      "self: Pin<&mut Foo>",
      "self: Pin<&mut Self, X>",
      "this: Pin<&mut Self>",
      "self: Pin<Pin<&mut Self>>",
      "self: Pin<&mut <Self as Tr>::X>",
      "self: <Pin<&mut Self>>::Y",
      "self: Pin<&mut ::Self>",
      "self: Pin<&mut Self<u8>>",
      "self: Pin(&mut Self)",
      "self: Pin<'a>",
      "&'a mut self",
  };
  for (const char* receiver : rejected) {
    SourceMap map;
    const std::string item =
        std::string("impl PinnedDrop for Foo { fn drop(") + receiver + ") {} }";
    const Rejection r = reject("", item, map);
    EXPECT_EQ(r.error.substr(0, r.error.find(" @ ")),
              "method `drop` must take an argument `self: Pin<&mut Self>`")
        << receiver;
    // Spanned to the parameter: from column 34 to its last token.
    EXPECT_EQ(r.error.substr(r.error.find(" @ ") + 3, 4), "1:34") << receiver;
  }
  // Accepted: the outer method keeps the receiver without `mut`, the inner function takes it as
  // `__self` with `Self` replaced. A parenthesised type is the type, and raw names are names.
  struct Accepted {
    const char* receiver;
    const char* outer;
    const char* inner;
  };
  const Accepted accepted[] = {
      {"self: Pin<&mut Self>", "self: Pin<&mut Self>", "__self: Pin<&mut Foo>"},
      {"mut self: Pin<&mut Self>", "self: Pin<&mut Self>", "mut __self: Pin<&mut Foo>"},
      {"self: core::pin::Pin<&'a mut Self>", "self: core::pin::Pin<&'a mut Self>",
       "__self: core::pin::Pin<&'a mut Foo>"},
      {"self: ::std::pin::Pin<&mut Self>", "self: ::std::pin::Pin<&mut Self>",
       "__self: ::std::pin::Pin<&mut Foo>"},
      {"self: Pin::<&mut Self>", "self: Pin::<&mut Self>", "__self: Pin::<&mut Foo>"},
      {"#[cfg(all())] self: Pin<&mut Self>", "#[cfg(all())] self: Pin<&mut Self>",
       "#[cfg(all())] __self: Pin<&mut Foo>"},
      {"self: Pin<&mut (Self)>", "self: Pin<&mut (Self)>", "__self: Pin<&mut (Foo)>"},
      {"self: (Pin<(&mut Self)>)", "self: (Pin<(&mut Self)>)", "__self: (Pin<(&mut Foo)>)"},
      {"self: r#Pin<&mut Self>", "self: r#Pin<&mut Self>", "__self: r#Pin<&mut Foo>"},
  };
  for (const Accepted& c : accepted) {
    SourceMap map;
    const std::string item =
        std::string("impl PinnedDrop for Foo { fn drop(") + c.receiver + ") {} }";
    const std::string expected =
        std::string(
            "#[doc(hidden)] #[allow(unused_qualifications)] "
            "impl ::latchkit::__private::PinnedDrop for Foo { unsafe fn drop(") +
        c.outer +
        ") { #[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)] "
        "fn __drop_inner(" +
        c.inner + ") { fn __drop_inner() {} } __drop_inner(self); } }";
    EXPECT_TRUE(rewrites_to(pinned_drop({}, lex_or_fail(item, map)), lex_source(expected).tokens))
        << c.receiver;
  }
}

// The method's name and the trait's path are compared as rustc compares names: `r#drop` is
// `drop`, `r#PinnedDrop` is `PinnedDrop`, also when a `$tr:path` fragment holds it.
TEST(PinnedDropExpansion, RawNamesAreTheirPlainNames) {
  const char* expected =
      "#[doc(hidden)] #[allow(unused_qualifications)] "
      "impl ::latchkit::__private::PinnedDrop for Foo { unsafe fn r#drop(self: Pin<&mut Self>) { "
      "#[allow(clippy::needless_pass_by_value)] #[allow(clippy::missing_const_for_fn)] "
      "fn __drop_inner(__self: Pin<&mut Foo>) { fn __drop_inner() {} } __drop_inner(self); } }";
  const Expansion raw("impl r#PinnedDrop for Foo { fn r#drop(self: Pin<&mut Self>) {} }");
  EXPECT_TRUE(rewrites_to(raw.out, lex_source(expected).tokens));
  const Expansion forwarded("impl $0 for Foo { fn r#drop(self: Pin<&mut Self>) {} }",
                            lk::Vec<std::string>{"r#PinnedDrop"});
  EXPECT_TRUE(rewrites_to(forwarded.out, lex_source(expected).tokens));
}

}  // namespace
}  // namespace lk
