// The hidden derive: whole expansions for each generated shape, compared token for token (spans
// aside), the spans the generated code must carry, and every error with the range it underlines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "latchkit/mod.h"
#include "macro_test_support.h"
#include "rewrite_test_support.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using testing::compile_errors;
using testing::lex_or_fail;

// Angle brackets meet user tokens and other pieces on both sides, so whether one is joint with
// the next punct depends on where a piece ends, not on what it means (`Foo<T>: 'pin` reads the
// same with either); golden comparisons leave their spacing out.
TokenVec without_angle_spacing(const TokenVec& tokens) {
  return testing::with_spacing_left_out(tokens, [](const TokenVec& stream, size_t i) {
    return stream[i].is_punct('<') || stream[i].is_punct('>');
  });
}

TokenVec call_site_tokens(std::string_view text) {
  Result<TokenVec> tokens = lex_at(text, Span::call_site());
  EXPECT_TRUE(tokens.ok()) << std::string(text);
  return tokens ? without_angle_spacing(*tokens) : TokenVec{};
}

// Whether `needle` occurs as consecutive trees of `haystack` or of any group inside it.
bool contains(const TokenVec& haystack, const TokenVec& needle) {
  if (needle.empty()) return true;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (same_tokens(testing::slice(haystack, i, i + needle.size()), needle)) return true;
  }
  for (const TokenTree& t : haystack) {
    if (t.is_group() && contains(t.stream(), needle)) return true;
  }
  return false;
}

// The first identifier `text` anywhere in `tokens`.
const TokenTree* find_ident(const TokenVec& tokens, std::string_view text) {
  for (const TokenTree& t : tokens) {
    if (t.is_ident(text)) return &t;
    if (t.is_group()) {
      if (const TokenTree* found = find_ident(t.stream(), text)) return found;
    }
  }
  return nullptr;
}

constexpr const char* kScopeHead =
    "#[allow(box_pointers)] #[allow(deprecated)] #[allow(explicit_outlives_requirements)] "
    "#[allow(single_use_lifetimes)] #[allow(unreachable_pub)] "
    "#[allow(unused_tuple_struct_fields)] #[allow(clippy::unknown_clippy_lints)] "
    "#[allow(clippy::pattern_type_mismatch)] #[allow(clippy::redundant_pub_crate)] "
    "#[allow(clippy::type_repetition_in_bounds)] "
    "#[allow(unused_qualifications)] #[allow(clippy::semicolon_if_nothing_returned)] "
    "#[allow(clippy::use_self)] #[allow(clippy::used_underscore_binding)] ";
constexpr const char* kAlias =
    "#[allow(unused_extern_crates)] extern crate latchkit as _latchkit; ";

struct Expanded {
  SourceMap map;
  TokenVec item;
  TokenVec out;
};

// The derive's output for `item` written under `#[latchkit(args)]`: the carrier goes first, where
// the attribute front end puts it after the item's own attributes.
Expanded expand(std::string_view args, std::string_view item) {
  Expanded e;
  e.item = lex_or_fail("#[pin(__private(" + std::string(args) + "))] " + std::string(item), e.map);
  e.out = derive(e.item);
  return e;
}

// The output with its constant scope cut after `length` trees: the `Unpin` implementation and the
// drop guard that close the scope have their goldens in derive_unpin_drop_test.cpp.
TokenVec cut_scope(const TokenVec& out, size_t length) {
  TokenVec result = out;
  if (result.size() < 2 || !result[result.size() - 2].is_group(Delimiter::Brace)) return result;
  TokenTree& scope = result[result.size() - 2];
  const TokenVec& content = scope.stream();
  if (content.size() > length) {
    scope = TokenTree::group(Delimiter::Brace, testing::slice(content, 0, length), scope.span());
  }
  return result;
}

struct Golden {
  const char* args;
  const char* item;
  const char* exposed;  // what comes before the constant scope
  const char* scoped;   // the scope's content after the alias, up to the `Unpin` implementation
  const char* tail;     // the rest of the scope; nullptr leaves it to derive_unpin_drop_test.cpp
};

TEST(Derive, EmitsEachShapeTokenForToken) {
  const Golden cases[] = {
      // The whole projection of a struct with one pinned and one plain field.
      {"", "struct Foo<T> { #[pin] a: T, b: u8 }", "",
       "#[allow(dead_code)] #[allow(clippy::mut_mut)] "
       "#[allow(clippy::missing_docs_in_private_items)] "
       "struct __FooProjection<'pin, T> where Foo<T>: 'pin { "
       "a: ::latchkit::__private::Pin<&'pin mut (T)>, b: &'pin mut (u8), } "
       "#[allow(dead_code)] #[allow(clippy::ref_option_ref)] "
       "#[allow(clippy::missing_docs_in_private_items)] "
       "struct __FooProjectionRef<'pin, T> where Foo<T>: 'pin { "
       "a: ::latchkit::__private::Pin<&'pin (T)>, b: &'pin (u8), } "
       "impl<T> Foo<T> { "
       "#[allow(dead_code)] #[inline] "
       "fn project<'pin>(self: _latchkit::__private::Pin<&'pin mut Self>,) "
       "-> __FooProjection<'pin, T> { unsafe { "
       "let Self { a, b, } = self.get_unchecked_mut(); "
       "__FooProjection { a: _latchkit::__private::Pin::new_unchecked(a), b, } } } "
       "#[allow(dead_code)] #[allow(clippy::missing_const_for_fn)] #[inline] "
       "fn project_ref<'pin>(self: _latchkit::__private::Pin<&'pin Self>,) "
       "-> __FooProjectionRef<'pin, T> { unsafe { "
       "let Self { a, b, } = self.get_ref(); "
       "__FooProjectionRef { a: _latchkit::__private::Pin::new_unchecked(a), b, } } } } "
       "#[forbid(unaligned_references, safe_packed_borrows)] "
       "fn __assert_not_repr_packed<T>(this: &Foo<T>) { let _ = &this.a; let _ = &this.b; }",
       // The whole output, to the end of the scope.
       "#[allow(missing_debug_implementations)] "
       "struct __Foo<'pin, T> { __latchkit_use_generics: "
       "_latchkit::__private::AlwaysUnpin<'pin, (_latchkit::__private::PhantomData<T>)>, "
       "__field0: T, } "
       "impl<'pin, T> _latchkit::__private::Unpin for Foo<T> "
       "where __Foo<'pin, T>: _latchkit::__private::Unpin {} "
       "#[doc(hidden)] unsafe impl<'pin, T> _latchkit::UnsafeUnpin for Foo<T> "
       "where __Foo<'pin, T>: _latchkit::__private::Unpin {} "
       "trait FooMustNotImplDrop {} #[allow(clippy::drop_bounds, drop_bounds)] "
       "impl<T: _latchkit::__private::Drop> FooMustNotImplDrop for T {} "
       "impl<T> FooMustNotImplDrop for Foo<T> {} "
       "#[doc(hidden)] impl<T> _latchkit::__private::PinnedDrop for Foo<T> { "
       "unsafe fn drop(self: _latchkit::__private::Pin<&mut Self>) {} }"},
      // Positional fields: the where clause follows the fields; the owned projection is
      // scoped when it has no name, and its guards drop the pinned fields in place.
      {"project_replace", "struct Foo<T, U>(#[pin] T, U);", "",
       "#[allow(dead_code)] #[allow(clippy::mut_mut)] "
       "#[allow(clippy::missing_docs_in_private_items)] "
       "struct __FooProjection<'pin, T, U>(::latchkit::__private::Pin<&'pin mut (T)>, "
       "&'pin mut (U),) where Foo<T, U>: 'pin; "
       "#[allow(dead_code)] #[allow(clippy::ref_option_ref)] "
       "#[allow(clippy::missing_docs_in_private_items)] "
       "struct __FooProjectionRef<'pin, T, U>(::latchkit::__private::Pin<&'pin (T)>, "
       "&'pin (U),) where Foo<T, U>: 'pin; "
       "#[allow(dead_code)] #[allow(clippy::missing_docs_in_private_items)] "
       "struct __FooProjectionOwned<T, U>(::latchkit::__private::PhantomData<T>, U,); "
       "impl<T, U> Foo<T, U> { "
       "#[allow(dead_code)] #[inline] "
       "fn project<'pin>(self: _latchkit::__private::Pin<&'pin mut Self>,) "
       "-> __FooProjection<'pin, T, U> { unsafe { "
       "let Self (_0, _1,) = self.get_unchecked_mut(); "
       "__FooProjection (_latchkit::__private::Pin::new_unchecked(_0), _1,) } } "
       "#[allow(dead_code)] #[allow(clippy::missing_const_for_fn)] #[inline] "
       "fn project_ref<'pin>(self: _latchkit::__private::Pin<&'pin Self>,) "
       "-> __FooProjectionRef<'pin, T, U> { unsafe { "
       "let Self (_0, _1,) = self.get_ref(); "
       "__FooProjectionRef (_latchkit::__private::Pin::new_unchecked(_0), _1,) } } "
       "#[allow(dead_code)] #[inline] "
       "fn project_replace(self: _latchkit::__private::Pin<&mut Self>, __replacement: Self,) "
       "-> __FooProjectionOwned<T, U> { unsafe { "
       "let __self_ptr: *mut Self = self.get_unchecked_mut(); "
       "let __guard = _latchkit::__private::UnsafeOverwriteGuard::new(__self_ptr, "
       "__replacement,); "
       "let Self (_0, _1,) = &mut *__self_ptr; "
       "let __result = __FooProjectionOwned (_latchkit::__private::PhantomData, "
       "_latchkit::__private::ptr::read(_1),); "
       "{ let __guard = _latchkit::__private::UnsafeDropInPlaceGuard::new(_0); } "
       "__result } } } "
       "#[forbid(unaligned_references, safe_packed_borrows)] "
       "fn __assert_not_repr_packed<T, U>(this: &Foo<T, U>) { let _ = &this.0; let _ = &this.1; }",
       nullptr},
      // An enum: only the named projection types exist, beside the item with the global lints;
      // the owned one gets the enum-only allowances; the methods follow their types.
      {"project = FooProj, project_replace = FooProjOwn",
       "enum Foo<T> { A { #[pin] x: T, y: u8 }, B }",
       "#[allow(box_pointers)] #[allow(deprecated)] #[allow(explicit_outlives_requirements)] "
       "#[allow(single_use_lifetimes)] #[allow(unreachable_pub)] "
       "#[allow(unused_tuple_struct_fields)] #[allow(clippy::unknown_clippy_lints)] "
       "#[allow(clippy::pattern_type_mismatch)] #[allow(clippy::redundant_pub_crate)] "
       "#[allow(clippy::type_repetition_in_bounds)] "
       "#[allow(dead_code)] #[allow(clippy::mut_mut)] "
       "#[allow(clippy::missing_docs_in_private_items)] "
       "enum FooProj<'pin, T> where Foo<T>: 'pin { "
       "A { x: ::latchkit::__private::Pin<&'pin mut (T)>, y: &'pin mut (u8), }, B, } "
       "#[allow(box_pointers)] #[allow(deprecated)] #[allow(explicit_outlives_requirements)] "
       "#[allow(single_use_lifetimes)] #[allow(unreachable_pub)] "
       "#[allow(unused_tuple_struct_fields)] #[allow(clippy::unknown_clippy_lints)] "
       "#[allow(clippy::pattern_type_mismatch)] #[allow(clippy::redundant_pub_crate)] "
       "#[allow(clippy::type_repetition_in_bounds)] "
       "#[allow(dead_code)] #[allow(clippy::missing_docs_in_private_items)] "
       "#[allow(variant_size_differences)] #[allow(clippy::large_enum_variant)] "
       "enum FooProjOwn<T> { A { x: ::latchkit::__private::PhantomData<T>, y: u8, }, B, } ",
       "impl<T> Foo<T> { "
       "#[allow(dead_code)] #[inline] "
       "fn project<'pin>(self: _latchkit::__private::Pin<&'pin mut Self>,) "
       "-> FooProj<'pin, T> { unsafe { match self.get_unchecked_mut() { "
       "Self::A { x, y, } => FooProj::A { x: _latchkit::__private::Pin::new_unchecked(x), y, }, "
       "Self::B => FooProj::B, } } } "
       "#[allow(dead_code)] #[inline] "
       "fn project_replace(self: _latchkit::__private::Pin<&mut Self>, __replacement: Self,) "
       "-> FooProjOwn<T> { unsafe { "
       "let __self_ptr: *mut Self = self.get_unchecked_mut(); "
       "let __guard = _latchkit::__private::UnsafeOverwriteGuard::new(__self_ptr, "
       "__replacement,); "
       "match &mut *__self_ptr { "
       "Self::A { x, y, } => { let __result = FooProjOwn::A { x: "
       "_latchkit::__private::PhantomData, "
       "y: _latchkit::__private::ptr::read(y), }; "
       "{ let __guard = _latchkit::__private::UnsafeDropInPlaceGuard::new(x); } __result } "
       "Self::B => { let __result = FooProjOwn::B; { } __result } } } } }",
       nullptr},
      // An enum without naming arguments: no projection type, an impl without methods, and no
      // alignment check.
      {"", "enum E { A(#[pin] u8), B {} }", "", "impl E { }", nullptr},
  };
  for (const Golden& c : cases) {
    const Expanded e = expand(c.args, c.item);
    const std::string expected = std::string(c.exposed) + kScopeHead + "const _: () = { " + kAlias +
                                 c.scoped + " " + (c.tail ? c.tail : "") + " };";
    const size_t scoped = call_site_tokens(std::string(kAlias) + c.scoped).size();
    const TokenVec got = c.tail ? e.out : cut_scope(e.out, scoped);
    EXPECT_TRUE(same_tokens(without_angle_spacing(got), call_site_tokens(expected)))
        << c.item << "\n got: " << to_string(e.out) << "\nwant: " << expected;
  }
}

struct Piece {
  const char* args;
  const char* item;
  const char* piece;  // tokens that must occur in the output, within any group
};

TEST(Derive, FillsGenericsNamesAndVisibilityIntoTheTemplates) {
  const Piece cases[] = {
      // Defaults stay on the declarations and leave the impl header; the where clause follows.
      {"project_replace", "struct Foo<T: Clone, const N: usize = 3> where T: Send { #[pin] a: T }",
       "impl<T: Clone, const N: usize> Foo<T, N> where T: Send"},
      {"project_replace", "struct Foo<T: Clone, const N: usize = 3> where T: Send { #[pin] a: T }",
       "-> __FooProjection<'pin, T, N>"},
      {"project_replace", "struct Foo<T: Clone, const N: usize = 3> where T: Send { #[pin] a: T }",
       "-> __FooProjectionOwned<T, N>"},
      {"project_replace", "struct Foo<T: Clone, const N: usize = 3> where T: Send { #[pin] a: T }",
       "struct __FooProjectionOwned<T: Clone, const N: usize = 3> where T: Send"},
      {"", "struct Foo<T: Clone, const N: usize = 3> where T: Send, { #[pin] a: T }",
       "struct __FooProjection<'pin, T: Clone, const N: usize = 3> where T: Send, Foo<T, N>: 'pin"},
      // A declared `'pin` pushes the projection lifetime to `'pin_`, and `'pinned` too.
      {"", "struct Foo<'pin, T> { #[pin] a: &'pin T }",
       "struct __FooProjection<'pin_, 'pin, T> where Foo<'pin, T>: 'pin_"},
      {"", "struct Foo<'pin, T> { #[pin] a: &'pin T }",
       "fn project<'pin_>(self: _latchkit::__private::Pin<&'pin_ mut Self>,) "
       "-> __FooProjection<'pin_, 'pin, T>"},
      {"", "struct Foo<T> where for<'pinned> T: Fn(&'pinned u8) { a: T }",
       "struct __FooProjection<'pin_, T>"},
      // `pub` becomes `pub(crate)` on types and methods; field visibility stays as written.
      {"", "pub struct Foo<T> { #[pin] pub a: T }",
       "pub(crate) struct __FooProjection<'pin, T> where Foo<T>: 'pin { "
       "pub a: ::latchkit::__private::Pin<&'pin mut (T)>, }"},
      {"", "pub struct Foo<T> { #[pin] pub a: T }", "pub(crate) fn project_ref<'pin>"},
      {"", "pub(super) struct Foo { a: u8 }", "pub(super) fn project<'pin>"},
      // `Self` in field types and bounds names the item's type.
      {"", "struct Foo<T: Into<Self>> { a: Box<Self>, b: Option<<Self as Tr>::X> }",
       "b: &'pin mut (Option<<Foo<T> as Tr>::X>),"},
      {"", "struct Foo<T: Into<Self>> { a: Box<Self>, b: Option<<Self as Tr>::X> }",
       "impl<T: Into<Foo<T>>> Foo<T>"},
      // And in the where clause, which every projection type and impl header copies.
      {"", "struct Foo<T> where Self: Sized, T: From<Self> { #[pin] a: T }",
       "struct __FooProjection<'pin, T> where Foo<T>: Sized, T: From<Foo<T>>, Foo<T>: 'pin"},
      {"", "struct Foo<T> where Self: Sized, T: From<Self> { #[pin] a: T }",
       "impl<T> Foo<T> where Foo<T>: Sized, T: From<Foo<T>>"},
      // Pinned fields around a plain one: guards from the last pinned field back.
      {"project_replace", "struct Foo { #[pin] a: A, b: B, #[pin] c: C }",
       "{ let __guard = _latchkit::__private::UnsafeDropInPlaceGuard::new(c); "
       "let __guard = _latchkit::__private::UnsafeDropInPlaceGuard::new(a); } __result"},
      // Raw identifiers: generated names drop `r#`, borrows keep it.
      {"", "struct r#Foo { r#type: u8 }", "struct __FooProjection<'pin> where r#Foo: 'pin"},
      {"", "struct r#Foo { r#type: u8 }", "let _ = &this.r#type;"},
      // An enum variant with an empty field list keeps its empty groups.
      {"project = P", "enum E { A {}, B(#[pin] u8) }", "Self::A {} => P::A {},"},
  };
  for (const Piece& c : cases) {
    const Expanded e = expand(c.args, c.item);
    EXPECT_TRUE(contains(without_angle_spacing(e.out), call_site_tokens(c.piece)))
        << c.item << "\nwant: " << c.piece << "\n got: " << to_string(e.out);
  }
}

// With `crate = path` every path into the runtime starts with the user's path: the scope's alias
// (a `use`, since the path may lead through modules) and the named projection types beside the
// item alike; nothing says `latchkit` by itself any more.
TEST(Derive, TheCratePathNamesTheRuntimeEverywhere) {
  const Expanded e = expand("crate = ::facade::latchkit, project = FooProj, project_replace",
                            "struct Foo { #[pin] a: u8, b: u8 }");
  const TokenVec out = without_angle_spacing(e.out);
  const char* const pieces[] = {
      "#[allow(unused_imports)] use ::facade::latchkit as _latchkit;",
      "struct FooProj<'pin> where Foo: 'pin { "
      "a: ::facade::latchkit::__private::Pin<&'pin mut (u8)>, b: &'pin mut (u8), }",
      "a: ::facade::latchkit::__private::Pin<&'pin (u8)>,",
      "a: ::facade::latchkit::__private::PhantomData<u8>,",
  };
  for (const char* piece : pieces) {
    EXPECT_TRUE(contains(out, call_site_tokens(piece)))
        << "want: " << piece << "\n got: " << to_string(e.out);
  }
  EXPECT_FALSE(contains(out, call_site_tokens("extern crate"))) << to_string(e.out);
  // Every `latchkit` is the facade's segment, or the alias.
  std::function<void(const TokenVec&)> check = [&](const TokenVec& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].is_group()) check(tokens[i].stream());
      if (!tokens[i].is_ident("latchkit")) continue;
      EXPECT_TRUE(i >= 3 && tokens[i - 3].is_ident("facade")) << to_string(tokens);
    }
  };
  check(e.out);
  // The path keeps the user's spans: it resolves where the user wrote it.
  const TokenTree* facade = find_ident(e.out, "facade");
  ASSERT_NE(facade, nullptr);
  EXPECT_NE(facade->span(), Span::call_site());
}

bool has_invisible_group(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (t.is_group(Delimiter::None) || (t.is_group() && has_invisible_group(t.stream()))) {
      return true;
    }
  }
  return false;
}

// rustc rereads a fragment's tokens once a macro rebuilds the group around it: the copies of the
// user's types and expressions in generated groups bring parentheses instead.
TEST(Derive, FragmentsFromMacroRulesKeepTheirGroupingInsideGeneratedGroups) {
  const syntax_testing::Source source = syntax_testing::lex_with_fragments(
      "#[pin(__private(project_replace))] struct Foo<T: $2> { #[pin] a: &'static $0, "
      "b: [u8; $1 * 2], c: $3 }",
      {"dyn ::core::fmt::Debug + Send", "1 + 2", "Clone", "T"});
  ASSERT_TRUE(source.lex_error.empty()) << source.lex_error;
  const TokenVec out = without_angle_spacing(derive(source.tokens));
  for (const char* piece :
       {"a: ::latchkit::__private::Pin<&'pin mut (&'static (dyn ::core::fmt::Debug + Send))>,",
        "b: &'pin mut ([u8; (1 + 2) * 2]),", "c: &'pin mut ((T)),",
        "b: [u8; (1 + 2) * 2], c: (T),"}) {
    EXPECT_TRUE(contains(out, call_site_tokens(piece))) << piece << "\n got: " << to_string(out);
  }
  // A bound fragment is no type: it stays as it came.
  EXPECT_TRUE(has_invisible_group(out));
}

TEST(Derive, GeneratedTokensCarryTheSpansTheyPointAt) {
  {
    const Expanded e = expand("project_replace", "pub struct Foo<T> { #[pin] a: Box<Self> }");
    // Invented names point at the item's name, `pub(crate)` at `pub`.
    for (const char* name : {"__FooProjection", "__FooProjectionRef", "__FooProjectionOwned"}) {
      const TokenTree* ident = find_ident(e.out, name);
      ASSERT_NE(ident, nullptr) << name;
      EXPECT_EQ(describe(e.map, ident->span()), "1:46-1:49") << name;
    }
    const TokenTree* pub = find_ident(e.out, "pub");
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(describe(e.map, pub->span()), "1:35-1:38");
    // The inserted self type points at the `Self` it replaced.
    const TokenTree* self_ty = nullptr;
    std::function<void(const TokenVec&)> walk = [&](const TokenVec& tokens) {
      for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].is_ident("Box") && tokens[i + 1].is_punct('<')) self_ty = &tokens[i + 2];
      }
      for (const TokenTree& t : tokens) {
        if (t.is_group()) walk(t.stream());
      }
    };
    walk(e.out);
    ASSERT_NE(self_ty, nullptr);
    EXPECT_TRUE(self_ty->is_ident("Foo"));
    EXPECT_EQ(describe(e.map, self_ty->span()), "1:69-1:73");
    // From `#[inline]` to `->`, `project_replace` points at its argument.
    const TokenTree* method = find_ident(e.out, "project_replace");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(describe(e.map, method->span()), "1:16-1:31");
    // The `#[inline]` of each method, in order: only `project_replace`'s is the argument's.
    lk::Vec<const TokenTree*> inlines;
    std::function<void(const TokenVec&)> find_inline = [&](const TokenVec& tokens) {
      for (const TokenTree& t : tokens) {
        if (t.is_ident("inline")) inlines.push_back(&t);
        if (t.is_group()) find_inline(t.stream());
      }
    };
    find_inline(e.out);
    ASSERT_EQ(inlines.size(), 3u);
    EXPECT_EQ(inlines[0]->span(), Span::call_site());
    EXPECT_EQ(inlines[1]->span(), Span::call_site());
    EXPECT_EQ(describe(e.map, inlines[2]->span()), "1:16-1:31");
  }
  {
    const Expanded e = expand("", "struct Foo { a: u8 }");
    EXPECT_EQ(find_ident(e.out, "get_unchecked_mut")->span(), Span::call_site());
    EXPECT_EQ(describe(e.map, find_ident(e.out, "a")->span()), "1:33-1:34");
  }
}

struct Failure {
  const char* args;
  const char* item;
  const char* error;  // "message @ start / end"
};

TEST(Derive, ReportsEachMisuseOverTheTokensAtFault) {
  // Columns count from the start of the carrier `#[pin(__private(«args»))] ` before the item.
  const Failure cases[] = {
      // The item's kind and the projection names.
      {"", "union U { a: u8 }",
       "#[latchkit] attribute may only be used on structs or enums @ 1:0-1:1 / 1:28-1:37"},
      {"project = Foo", "struct Foo { a: u8 }",
       "name `Foo` is the same as the original type name @ 1:26-1:29 / 1:26-1:29"},
      {"project_ref = Foo", "struct Foo { a: u8 }",
       "name `Foo` is the same as the original type name @ 1:30-1:33 / 1:30-1:33"},
      {"project_replace = Foo", "struct Foo { a: u8 }",
       "name `Foo` is the same as the original type name @ 1:34-1:37 / 1:34-1:37"},
      // Arguments come before the item's shape.
      {"Replace", "struct Foo;",
       "`Replace` argument was removed, use `project_replace` argument instead @ 1:16-1:23 / "
       "1:16-1:23"},
      {"project =", "struct Foo { a: u8 }",
       "expected `project = <identifier>`, found `project =` @ 1:16-1:23 / 1:24-1:25"},
      {"PinnedDrop, project_replace", "struct Foo { a: u8 }",
       "arguments `PinnedDrop` and `project_replace` are mutually exclusive @ 1:16-1:26 / "
       "1:16-1:26"},
      // Shapes of structs.
      {"", "struct Foo;",
       "#[latchkit] attribute may not be used on structs with zero fields @ 1:27-1:30 / "
       "1:27-1:30"},
      {"", "struct Foo {}",
       "#[latchkit] attribute may not be used on structs with zero fields @ 1:31-1:33 / "
       "1:31-1:33"},
      {"", "struct Foo();",
       "#[latchkit] attribute may not be used on structs with zero fields @ 1:30-1:32 / "
       "1:30-1:32"},
      // Shapes of enums.
      {"", "enum E {}",
       "#[latchkit] attribute may not be used on enums without variants @ 1:27-1:29 / 1:27-1:29"},
      {"", "enum E { A, B }",
       "#[latchkit] attribute may not be used on enums with zero fields @ 1:29-1:30 / 1:32-1:33"},
      // Empty field lists are no fields either.
      {"", "enum E { A {}, B() }",
       "#[latchkit] attribute may not be used on enums with zero fields @ 1:29-1:30 / 1:36-1:38"},
      {"", "enum E { A(u8), B = 2 }",
       "#[latchkit] attribute may not be used on enums with discriminants @ 1:40-1:41 / "
       "1:40-1:41"},
      {"", "enum E { A = 1 }",
       "#[latchkit] attribute may not be used on enums with discriminants @ 1:33-1:34 / "
       "1:33-1:34"},
      {"", "enum E { #[pin] A(u8) }",
       "#[pin] attribute may only be used on fields of structs or variants @ 1:29-1:30 / "
       "1:30-1:35"},
      {"project_replace", "enum E { A(#[pin] u8) }",
       "`project_replace` argument requires a value when used on enums @ 1:16-1:31 / 1:16-1:31"},
      // The bare `project_replace` check comes before the packed guard and the shape checks.
      {"project_replace", "#[repr(packed)] enum E {}",
       "`project_replace` argument requires a value when used on enums @ 1:16-1:31 / 1:16-1:31"},
      // Field attributes.
      {"", "struct Foo { #[pin] #[pin] a: u8 }",
       "duplicate #[pin] attribute @ 1:40-1:41 / 1:41-1:46"},
      {"", "struct Foo { #[pin(x)] a: u8 }",
       "unexpected token in attribute @ 1:38-1:39 / 1:38-1:39"},
      {"", "struct Foo { #[pin = 1] a: u8 }",
       "unexpected token in attribute @ 1:39-1:40 / 1:39-1:40"},
      // Packed layouts.
      {"", "#[repr(packed)] struct Foo { a: u8 }",
       "#[latchkit] attribute may not be used on #[repr(packed)] types @ 1:27-1:33 / 1:27-1:33"},
      {"", "#[repr(C, packed(2))] struct Foo { a: u8 }",
       "#[latchkit] attribute may not be used on #[repr(packed)] types @ 1:30-1:36 / 1:36-1:39"},
      {"", "#[repr(packed = 2)] struct Foo { a: u8 }",
       "#[repr(packed)] attribute should not be name-value pair @ 1:27-1:33 / 1:36-1:37"},
      {"", "#[repr(packed)] enum E { A(u8) }",
       "#[repr(packed)] attribute should be applied to a struct or union @ 1:27-1:33 / 1:27-1:33"},
      {"", "#[repr(C)] #[repr(packed)] struct Foo { a: u8 }",
       "#[latchkit] attribute may not be used on #[repr(packed)] types @ 1:38-1:44 / 1:38-1:44"},
      {"", "#[repr(C D)] struct Foo { a: u8 }", "expected `,` @ 1:29-1:30 / 1:29-1:30"},
      // The packed check runs before the zero-field check.
      {"", "#[repr(packed)] struct Foo;",
       "#[latchkit] attribute may not be used on #[repr(packed)] types @ 1:27-1:33 / 1:27-1:33"},
  };
  for (const Failure& c : cases) {
    const Expanded e = expand(c.args, c.item);
    const lk::Vec<std::string> errors = compile_errors(e.out, e.map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(e.out);
    EXPECT_EQ(errors[0], c.error) << c.args << " | " << c.item;
  }
}

// The constant scope declares the alias, the hidden projection types, the hidden struct, the
// drop guard's trait and the guard functions; a copied token that could begin a path to one of
// them would mean the generated item there.
TEST(Derive, RefusesCopiesThatWouldNameWhatTheScopeDeclares) {
  struct Clash {
    const char* args;
    const char* item;
    std::string error;
  };
  auto clash = [](std::string name, std::string item, std::string range) {
    return "`" + name + "` is a name that #[latchkit] generates for `" + item +
           "`; rename the type @ " + range + " / " + range;
  };
  const Clash clashes[] = {
      {"project = FooProj, project_ref = FooProjRef, project_replace",
       "struct Foo { #[pin] inner: __FooProjectionOwned, tag: u8 }",
       clash("__FooProjectionOwned", "Foo", "1:107-1:127")},
      {"", "struct Foo { a: __FooProjection }", clash("__FooProjection", "Foo", "1:36-1:51")},
      {"", "struct Foo { a: Box<__FooProjectionRef> }",
       clash("__FooProjectionRef", "Foo", "1:40-1:58")},
      {"", "struct Foo<T: FooMustNotImplDrop> { a: T }",
       clash("FooMustNotImplDrop", "Foo", "1:34-1:52")},
      {"", "struct Foo<T> where T: Into<__Foo> { a: T }", clash("__Foo", "Foo", "1:48-1:53")},
      {"", "struct Foo<_latchkit> { #[pin] a: _latchkit }", clash("_latchkit", "Foo", "1:31-1:40")},
      {"", "struct Foo { #[pin] a: _latchkit::__private::AlwaysUnpin<'static, ()> }",
       clash("_latchkit", "Foo", "1:43-1:52")},
      {"", "struct Foo { a: [u8; __assert_not_repr_packed()] }",
       clash("__assert_not_repr_packed", "Foo", "1:41-1:65")},
      {"", "struct Foo { a: m!(::__Foo) }", clash("__Foo", "Foo", "1:41-1:46")},
      {"", "struct Foo { a: r#__Foo }", clash("__Foo", "Foo", "1:36-1:43")},
      {"", "enum E { A(#[pin] __E) }", clash("__E", "E", "1:38-1:41")},
      {"", "struct _latchkit { a: u8 }", clash("_latchkit", "_latchkit", "1:27-1:36")},
  };
  for (const Clash& c : clashes) {
    const Expanded e = expand(c.args, c.item);
    const lk::Vec<std::string> errors = compile_errors(e.out, e.map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(e.out);
    EXPECT_EQ(errors[0], c.error) << c.args << " | " << c.item;
  }
  // Later path segments, global paths, lifetimes and names the scope does not declare for this
  // item mean the same inside it.
  const Failure clear[] = {
      {"", "struct Foo { a: foo::__Foo, b: ::__Foo, c: <T as Tr>::_latchkit }", nullptr},
      {"", "struct Foo<'_latchkit> { a: &'_latchkit u8 }", nullptr},
      {"", "struct Foo { #[pin] a: __FooProjectionOwned }", nullptr},
      {"project = P, project_ref = R", "struct Foo { a: __FooProjection, b: __FooProjectionRef }",
       nullptr},
      {"PinnedDrop", "struct Foo { a: FooMustNotImplDrop }", nullptr},
      {"!Unpin", "struct Foo { #[pin] a: __Foo }", nullptr},
      {"", "enum E { A(__EProjection, __EProjectionRef) }", nullptr},
  };
  for (const Failure& c : clear) {
    const Expanded e = expand(c.args, c.item);
    EXPECT_EQ(compile_errors(e.out, e.map).front().rfind("not a compile error", 0), 0u)
        << c.args << " | " << c.item << "\n got: " << to_string(e.out);
  }
}

TEST(Derive, ReportsCarriersThatTheAttributeDidNotWrite) {
  struct Case {
    const char* item;
    const char* error;
  };
  const Case cases[] = {
      // The call site (line 0 in the test map) when no carrier is there at all.
      {"struct Foo { a: u8 }", "#[latchkit] attribute has been removed @ 0:0-0:0 / 0:0-0:0"},
      {"#[latchkit] #[pin(__private())] struct Foo { a: u8 }",
       "duplicate #[latchkit] attribute @ 1:0-1:1 / 1:1-1:11"},
      {"#[pin(__private())] #[pin(__private(PinnedDrop))] struct Foo { a: u8 }",
       "duplicate #[pin] attribute @ 1:20-1:21 / 1:21-1:49"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    const lk::Vec<std::string> errors = compile_errors(derive(lex_or_fail(c.item, map)), map);
    ASSERT_EQ(errors.size(), 1u) << c.item;
    EXPECT_EQ(errors[0], c.error) << c.item;
  }
}

TEST(Derive, RepresentationsThatAreNotPackedPass) {
  for (const char* item :
       {"#[repr(align(8))] struct Foo { a: u8 }", "#[repr(C)] struct Foo { a: u8 }",
        "#[repr()] struct Foo { a: u8 }", "#[repr(C,)] struct Foo { a: u8 }",
        "#[repr = \"packed\"] struct Foo { a: u8 }", "#[repr] struct Foo { a: u8 }",
        "#[repr(Packed)] struct Foo { a: u8 }", "#[repr(u8)] enum E { A(u8) }"}) {
    const Expanded e = expand("", item);
    EXPECT_FALSE(contains(e.out, call_site_tokens("::core::compile_error!"))) << item;
  }
}

// The derive's output for `item` (after a carrier without arguments) with each `$N` an invisible
// group holding `fragments[N]`, as `#[$m]` with `$m:meta` reaches it.
Expanded expand_with_fragments(std::string_view item, const lk::Vec<std::string>& fragments) {
  syntax_testing::Source source =
      syntax_testing::lex_with_fragments("#[pin(__private())] " + std::string(item), fragments);
  EXPECT_TRUE(source.lex_error.empty()) << source.lex_error;
  Expanded e;
  e.map = std::move(source.map);
  e.item = std::move(source.tokens);
  e.out = derive(e.item);
  return e;
}

// rustc reads an attribute in a `$m:meta` fragment, and one under a raw name, as its plain form.
TEST(Derive, FragmentAndRawAttributesActAsTheirPlainForms) {
  struct Case {
    const char* item;
    lk::Vec<std::string> fragments;
    const char* plain;
  };
  const Case cases[] = {
      {"struct Foo<T> { #[$0] a: T, b: u8 }", {"pin"}, "struct Foo<T> { #[pin] a: T, b: u8 }"},
      {"struct Foo<T> { #[r#pin] a: T, b: u8 }", {}, "struct Foo<T> { #[pin] a: T, b: u8 }"},
      {"struct Foo<T>(#[doc = \"x\"] #[$0] T, u8);",
       {"pin"},
       "struct Foo<T>(#[doc = \"x\"] #[pin] T, u8);"},
      {"enum E<T> { A(#[$0] T), B { #[r#pin] b: T } }",
       {"pin"},
       "enum E<T> { A(#[pin] T), B { #[pin] b: T } }"},
      // Not packed, in any of those forms.
      {"#[$0] #[repr($1)] struct Foo<T> { #[pin] a: T }",
       {"repr(C)", "align(8)"},
       "#[repr(C)] #[repr(align(8))] struct Foo<T> { #[pin] a: T }"},
  };
  for (const Case& c : cases) {
    const Expanded forwarded = expand_with_fragments(c.item, c.fragments);
    const Expanded plain = expand("", c.plain);
    EXPECT_FALSE(contains(plain.out, call_site_tokens("::core::compile_error!"))) << c.plain;
    EXPECT_TRUE(same_tokens(forwarded.out, plain.out))
        << c.item << "\n got: " << to_string(forwarded.out) << "\n want: " << to_string(plain.out);
  }
}

// The packed guard sees what rustc sees: a `repr` or `packed` in a fragment or under a raw name.
TEST(Derive, PackedFormsThatRustcReadsArePackedToo) {
  struct Case {
    const char* item;
    lk::Vec<std::string> fragments;
    const char* error;  // "message @ start / end"
  };
  constexpr const char* kPacked = "#[latchkit] attribute may not be used on #[repr(packed)] types";
  const Case cases[] = {
      // Columns count from the start of the carrier `#[pin(__private())] `, and a fragment's from
      // its own start: the error points into the fragment, at the tokens the user wrote.
      {"#[$0] struct Foo { a: u8 }", {"repr(packed)"}, "@ 1:5-1:11 / 1:5-1:11"},
      {"#[repr($0)] struct Foo { a: u8 }", {"packed"}, "@ 1:0-1:6 / 1:0-1:6"},
      {"#[repr(C, $0)] struct Foo { a: u8 }", {"packed(2)"}, "@ 1:0-1:6 / 1:6-1:9"},
      {"#[repr(r#packed)] struct Foo { a: u8 }", {}, "@ 1:27-1:35 / 1:27-1:35"},
      {"#[r#repr(packed)] struct Foo { a: u8 }", {}, "@ 1:29-1:35 / 1:29-1:35"},
      {"#[$0] struct Foo { a: u8 }", {"r#repr(r#packed)"}, "@ 1:7-1:15 / 1:7-1:15"},
  };
  for (const Case& c : cases) {
    const Expanded e = expand_with_fragments(c.item, c.fragments);
    const lk::Vec<std::string> errors = compile_errors(e.out, e.map);
    ASSERT_EQ(errors.size(), 1u) << c.item << "\n got: " << to_string(e.out);
    EXPECT_EQ(errors[0], std::string(kPacked) + " " + c.error) << c.item;
  }
  // The other two messages, through a fragment.
  const Expanded pair = expand_with_fragments("#[repr($0)] struct Foo { a: u8 }", {"packed = 2"});
  EXPECT_EQ(compile_errors(pair.out, pair.map),
            lk::Vec<std::string>{"#[repr(packed)] attribute should not be name-value pair @ "
                                 "1:0-1:6 / 1:9-1:10"});
  const Expanded on_enum = expand_with_fragments("#[$0] enum E { A(u8) }", {"repr(packed)"});
  EXPECT_EQ(compile_errors(on_enum.out, on_enum.map),
            lk::Vec<std::string>{"#[repr(packed)] attribute should be applied to a struct or "
                                 "union @ 1:5-1:11 / 1:5-1:11"});
}

TEST(Derive, MalformedInputsGiveAnErrorNotACrash) {
  for (const char* item : {"", "struct", "struct Foo<", "enum E { A(u8,, ) }", "fn f() {}",
                           "#[pin]", "#[pin(__private())] struct Foo { a: }"}) {
    SourceMap map;
    EXPECT_EQ(compile_errors(derive(lex_or_fail(item, map)), map).size(), 1u) << item;
  }
}

}  // namespace
}  // namespace lk
