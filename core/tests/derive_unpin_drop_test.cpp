// The `Unpin` implementation and the drop guard that close the derive's constant scope: golden
// expansions for every mode of each, on structs and enums with lifetimes, bounds, defaults, const
// parameters and where clauses, and the spans that put the compiler's errors on the argument.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "latchkit/derive/derive.h"
#include "macro_test_support.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using testing::lex_or_fail;

// The derive's output for `item` (a carrier attribute and the item, as the compiler hands them to
// the derive), or an empty stream after a failed test assertion.
TokenVec derive_output(const TokenVec& item) {
  Result<TokenVec> out = parse_derive(item);
  EXPECT_TRUE(out.ok()) << (out ? "" : out.error().text());
  return out ? std::move(out).value() : TokenVec{};
}

// The content of `const _: () = { … };`, which ends the output.
TokenVec scope_of(const TokenVec& out) {
  if (out.size() < 2 || !out[out.size() - 2].is_group(Delimiter::Brace)) {
    ADD_FAILURE() << "no constant scope at the end of: " << to_string(out);
    return {};
  }
  return out[out.size() - 2].stream();
}

// The `Unpin` implementation and the drop guard come last in the scope, right after the body of
// the packed-layout check (structs) or of the projection methods (enums). `tail` is the length of
// the two pieces; the piece before must end, with its braces, exactly where they begin.
TokenVec last_pieces(const TokenVec& scope, size_t tail) {
  if (scope.size() <= tail) {
    ADD_FAILURE() << "scope shorter than the expected pieces: " << to_string(scope);
    return {};
  }
  const size_t start = scope.size() - tail;
  EXPECT_TRUE(scope[start - 1].is_group(Delimiter::Brace))
      << "the pieces do not begin right after the previous one: " << to_string(scope);
  return testing::slice(scope, start, scope.size());
}

// The guard of the default drop mode. A local trait for every `Drop` type and for the item: a
// `Drop` of the item's own makes the two overlap; the empty `PinnedDrop` makes a stray
// `#[pinned_drop]` impl conflict. `name` is the item's name as generated names write it,
// `generics` the impl's parameters (`<…>` or empty), `self_ty` the item's type.
std::string drop_guard(std::string_view name, std::string_view generics, std::string_view self_ty,
                       std::string_view where) {
  const std::string guard = std::string(name) + "MustNotImplDrop";
  const std::string impl = "impl" + std::string(generics) + " ";
  const std::string for_item = " for " + std::string(self_ty) + " " + std::string(where) + " ";
  std::string out = "trait " + guard + " {} ";
  out += "#[allow(clippy::drop_bounds, drop_bounds)] ";
  out += "impl<T: _latchkit::__private::Drop> " + guard + " for T {} ";
  out += impl + guard + for_item + "{} ";
  out += "#[doc(hidden)] ";
  out += impl + "_latchkit::__private::PinnedDrop" + for_item;
  out += "{ unsafe fn drop(self: _latchkit::__private::Pin<&mut Self>) {} }";
  return out;
}

// With `PinnedDrop`: the `Drop` that pins `self` and calls the user's `PinnedDrop`.
std::string drop_forwarder(std::string_view generics, std::string_view self_ty,
                           std::string_view where) {
  std::string out = "impl" + std::string(generics) + " _latchkit::__private::Drop";
  out += " for " + std::string(self_ty) + " " + std::string(where) + " { ";
  out += "#[allow(clippy::missing_inline_in_public_items)] ";
  out += "fn drop(&mut self) { unsafe { ";
  out += "let __pinned_self = _latchkit::__private::Pin::new_unchecked(self); ";
  out += "_latchkit::__private::PinnedDrop::drop(__pinned_self); ";
  out += "} } }";
  return out;
}

struct Golden {
  std::string item;
  std::string unpin;
  std::string drop;
};

void expect_golden(const Golden& c) {
  SourceMap map;
  SourceMap scratch;
  const TokenVec item = lex_or_fail(c.item, map);
  TokenVec expected = lex_or_fail(c.unpin, scratch);
  extend(expected, lex_or_fail(c.drop, scratch));
  const TokenVec pieces = last_pieces(scope_of(derive_output(item)), expected.size());
  EXPECT_TRUE(same_tokens(pieces, expected))
      << c.item << "\n got: " << to_string(pieces) << "\nwant: " << to_string(expected);
}

TEST(DeriveUnpin, DefaultModeHidesThePinnedFieldTypesInAStructOfTheirOwn) {
  const Golden cases[] = {
      // Only the pinned field's type decides; the unpinned `B` is nowhere.
      {"#[pin(__private())] struct Foo { #[pin] a: A, b: B }",
       R"(#[allow(missing_debug_implementations)]
          struct __Foo<'pin> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin, ()>,
              __field0: A,
          }
          impl<'pin> _latchkit::__private::Unpin for Foo
              where __Foo<'pin> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin> _latchkit::UnsafeUnpin for Foo
              where __Foo<'pin> : _latchkit::__private::Unpin {})",
       drop_guard("Foo", "", "Foo", "")},
      {"#[pin(__private())] pub struct Foo<'a, T, U: Clone> where T: Copy { #[pin] a: T, b: &'a U "
       "}",
       R"(#[allow(missing_debug_implementations)]
          pub struct __Foo<'pin, 'a, T, U: Clone> where T: Copy {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin,
                  (_latchkit::__private::PhantomData<T> , _latchkit::__private::PhantomData<U>)>,
              __lifetime0: &'a (),
              __field0: T,
          }
          impl<'pin, 'a, T, U: Clone> _latchkit::__private::Unpin for Foo<'a, T, U>
              where T: Copy, __Foo<'pin, 'a, T, U> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, 'a, T, U: Clone> _latchkit::UnsafeUnpin for Foo<'a, T, U>
              where T: Copy, __Foo<'pin, 'a, T, U> : _latchkit::__private::Unpin {})",
       drop_guard("Foo", "<'a, T, U: Clone>", "Foo<'a, T, U>", "where T: Copy")},
      // Fields numbered across variants; one lifetime field per lifetime, without its bounds and
      // before the pinned fields; a const parameter only declared; the default only on the
      // declaration; the where clause's own trailing comma separates the added predicate.
      {"#[pin(__private())] pub(crate) enum E<'a, 'b: 'a, 'c, const N: usize, T = u8> "
       "where T: Copy, { A(#[pin] X, u8), B { #[pin] y: Y, z: Z, #[pin] w: Y }, C }",
       R"(#[allow(missing_debug_implementations)]
          pub(crate) struct __E<'pin, 'a, 'b: 'a, 'c, const N: usize, T = u8> where T: Copy, {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin,
                  (_latchkit::__private::PhantomData<T>)>,
              __lifetime0: &'a (),
              __lifetime1: &'b (),
              __lifetime2: &'c (),
              __field0: X,
              __field1: Y,
              __field2: Y,
          }
          impl<'pin, 'a, 'b: 'a, 'c, const N: usize, T> _latchkit::__private::Unpin
              for E<'a, 'b, 'c, N, T>
              where T: Copy, __E<'pin, 'a, 'b, 'c, N, T> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, 'a, 'b: 'a, 'c, const N: usize, T> _latchkit::UnsafeUnpin
              for E<'a, 'b, 'c, N, T>
              where T: Copy, __E<'pin, 'a, 'b, 'c, N, T> : _latchkit::__private::Unpin {})",
       drop_guard("E", "<'a, 'b: 'a, 'c, const N: usize, T>", "E<'a, 'b, 'c, N, T>",
                  "where T: Copy,")},
      // A raw name loses its `r#` in generated names only; a user's `'pin` lengthens the
      // projection lifetime; `Self` in a pinned type is already the item's type.
      {"#[pin(__private())] struct r#Foo<'pin, T> { #[pin] a: &'pin T, #[pin] b: Option<Box<Self>> "
       "}",
       R"(#[allow(missing_debug_implementations)]
          struct __Foo<'pin_, 'pin, T> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin_,
                  (_latchkit::__private::PhantomData<T>)>,
              __lifetime0: &'pin (),
              __field0: &'pin T,
              __field1: Option<Box<r#Foo<'pin, T> >> ,
          }
          impl<'pin_, 'pin, T> _latchkit::__private::Unpin for r#Foo<'pin, T>
              where __Foo<'pin_, 'pin, T> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin_, 'pin, T> _latchkit::UnsafeUnpin for r#Foo<'pin, T>
              where __Foo<'pin_, 'pin, T> : _latchkit::__private::Unpin {})",
       drop_guard("Foo", "<'pin, T>", "r#Foo<'pin, T>", "")},
      // The blanket impl's own `T` and an item named `T` stand side by side.
      {"#[pin(__private())] struct T(#[pin] u8);",
       R"(#[allow(missing_debug_implementations)]
          struct __T<'pin> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin, ()>,
              __field0: u8,
          }
          impl<'pin> _latchkit::__private::Unpin for T
              where __T<'pin> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin> _latchkit::UnsafeUnpin for T
              where __T<'pin> : _latchkit::__private::Unpin {})",
       drop_guard("T", "", "T", "")},
  };
  for (const Golden& c : cases) expect_golden(c);
}

// A macro in a pinned field's type expands again inside the scope, so the hidden struct's copy is
// held to the field's own type; fields without a macro are not repeated.
TEST(DeriveUnpin, PinnedTypesWithMacrosAreHeldToTheFieldsOwnTypes) {
  expect_golden({"#[pin(__private())] enum E<T> { A { #[pin] a: T }, B(u8, #[pin] ty!(T)) }",
                 R"(#[allow(missing_debug_implementations)]
          struct __E<'pin, T> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin,
                  (_latchkit::__private::PhantomData<T>)>,
              __field0: T,
              __field1: ty!(T),
          }
          impl<'pin, T> _latchkit::__private::Unpin for E<T>
              where __E<'pin, T> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, T> _latchkit::UnsafeUnpin for E<T>
              where __E<'pin, T> : _latchkit::__private::Unpin {}
          #[allow(irrefutable_let_patterns)]
          fn __assert_pinned_types<T>(this: &E<T>) {
              if let E::B { 1: __field, .. } = this {
                  let __field = [__field];
                  let _: [&(ty!(T)); 1] = __field;
              }
          })",
                 drop_guard("E", "<T>", "E<T>", "")});
}

// A macro in a default would expand once more in the hidden struct, inside the scope, where an
// `impl` it writes could name the hidden struct: the hidden struct goes without its defaults
// then. Defaults without a macro stay.
TEST(DeriveUnpin, DefaultsThatCallAMacroAreLeftOffTheHiddenStruct) {
  const std::string drop = drop_guard("E", "<T, const N: usize>", "E<T, N>", "");
  const char* unpin = R"(#[allow(missing_debug_implementations)]
          struct __E<'pin, T«t_default», const N: usize«n_default»> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin,
                  (_latchkit::__private::PhantomData<T>)>,
              __field0: [T; N],
          }
          impl<'pin, T, const N: usize> _latchkit::__private::Unpin for E<T, N>
              where __E<'pin, T, N> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, T, const N: usize> _latchkit::UnsafeUnpin for E<T, N>
              where __E<'pin, T, N> : _latchkit::__private::Unpin {})";
  struct Case {
    const char* t_default;
    const char* n_default;
    const char* hidden_t;  // the defaults the hidden struct keeps
    const char* hidden_n;
  };
  const Case cases[] = {
      {"u8", "{ 1 }", " = u8", " = { 1 }"},
      {"[u8; { m!(); 0 }]", "{ 1 }", "", ""},
      {"u8", "{ m!(); 1 }", "", ""},
      {"ty!()", "1", "", ""},
  };
  for (const Case& c : cases) {
    const std::string item = std::string("#[pin(__private())] enum E<T = ") + c.t_default +
                             ", const N: usize = " + c.n_default + "> { A(#[pin] [T; N]) }";
    std::string expected = unpin;
    expected.replace(expected.find("«t_default»"), sizeof("«t_default»") - 1, c.hidden_t);
    expected.replace(expected.find("«n_default»"), sizeof("«n_default»") - 1, c.hidden_n);
    expect_golden({item, expected, drop});
  }
}

// A struct's last field may be unsized, and so then is the hidden struct's last pinned type: the
// lifetime fields go first so that it stays last.
TEST(DeriveUnpin, AnUnsizedPinnedFieldStaysLastInTheHiddenStruct) {
  expect_golden(
      {"#[pin(__private())] struct Tail<'a, T: ?Sized> { prefix: &'a str, #[pin] tail: T }",
       R"(#[allow(missing_debug_implementations)]
          struct __Tail<'pin, 'a, T: ?Sized> {
              __latchkit_use_generics: _latchkit::__private::AlwaysUnpin<'pin,
                  (_latchkit::__private::PhantomData<T>)>,
              __lifetime0: &'a (),
              __field0: T,
          }
          impl<'pin, 'a, T: ?Sized> _latchkit::__private::Unpin for Tail<'a, T>
              where __Tail<'pin, 'a, T> : _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, 'a, T: ?Sized> _latchkit::UnsafeUnpin for Tail<'a, T>
              where __Tail<'pin, 'a, T> : _latchkit::__private::Unpin {})",
       drop_guard("Tail", "<'a, T: ?Sized>", "Tail<'a, T>", "")});
}

TEST(DeriveUnpin, UnsafeUnpinAndNeverUnpinModesWithEitherDropMode) {
  const Golden cases[] = {
      {"#[pin(__private(UnsafeUnpin, PinnedDrop))] "
       "struct Foo<'a, T: ?Sized> where T: 'a { #[pin] a: &'a T }",
       R"(impl<'pin, 'a, T: ?Sized> _latchkit::__private::Unpin for Foo<'a, T>
              where T: 'a, _latchkit::__private::Wrapper<'pin, Self>: _latchkit::UnsafeUnpin {})",
       drop_forwarder("<'a, T: ?Sized>", "Foo<'a, T>", "where T: 'a")},
      {"#[pin(__private(UnsafeUnpin))] enum E<T> where T: Copy, { A(#[pin] T), B }",
       R"(impl<'pin, T> _latchkit::__private::Unpin for E<T>
              where T: Copy, _latchkit::__private::Wrapper<'pin, Self>: _latchkit::UnsafeUnpin {})",
       drop_guard("E", "<T>", "E<T>", "where T: Copy,")},
      {"#[pin(__private(!Unpin))] struct Foo { #[pin] a: u8 }",
       R"(#[doc(hidden)]
          impl<'pin> _latchkit::__private::Unpin for Foo
              where _latchkit::__private::Wrapper<'pin, _latchkit::__private::PhantomPinned>:
                  _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin> _latchkit::UnsafeUnpin for Foo
              where _latchkit::__private::Wrapper<'pin, _latchkit::__private::PhantomPinned>:
                  _latchkit::__private::Unpin {})",
       drop_guard("Foo", "", "Foo", "")},
      {"#[pin(__private(PinnedDrop, !Unpin))] enum E<'a, T> where T: Copy + 'a { A(#[pin] &'a T), "
       "B }",
       R"(#[doc(hidden)]
          impl<'pin, 'a, T> _latchkit::__private::Unpin for E<'a, T>
              where T: Copy + 'a,
                  _latchkit::__private::Wrapper<'pin, _latchkit::__private::PhantomPinned>:
                      _latchkit::__private::Unpin {}
          #[doc(hidden)]
          unsafe impl<'pin, 'a, T> _latchkit::UnsafeUnpin for E<'a, T>
              where T: Copy + 'a,
                  _latchkit::__private::Wrapper<'pin, _latchkit::__private::PhantomPinned>:
                      _latchkit::__private::Unpin {})",
       drop_forwarder("<'a, T>", "E<'a, T>", "where T: Copy + 'a")},
  };
  for (const Golden& c : cases) expect_golden(c);
}

// The texts of the tokens (group delimiters included) whose span is `span`, in order.
void collect_at(const TokenVec& tokens, Span span, std::string& out) {
  const auto add = [&](const std::string& text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  for (const TokenTree& t : tokens) {
    if (t.is_group()) {
      static constexpr const char* kOpen[] = {"(", "{", "[", ""};
      static constexpr const char* kClose[] = {")", "}", "]", ""};
      const auto d = static_cast<size_t>(t.delimiter());
      if (t.span_open() == span) add(kOpen[d]);
      collect_at(t.stream(), span, out);
      if (t.span_close() == span) add(kClose[d]);
    } else if (t.span() == span) {
      add(syntax_testing::token_text(t));
    }
  }
}

std::string tokens_at(const TokenVec& tokens, Span span) {
  std::string out;
  collect_at(tokens, span, out);
  return out;
}

// Every token that is neither at `a` nor at `b` comes from the item: its span is one the lexer
// gave the item's source.
void expect_rest_from_item(const TokenVec& tokens, Span a, Span b, const SourceMap& map) {
  for (const TokenTree& t : tokens) {
    if (t.is_group()) {
      expect_rest_from_item(t.stream(), a, b, map);
      continue;
    }
    const Span s = t.span();
    if (s == a || s == b) continue;
    EXPECT_TRUE(!s.is_joined() && s.lo != 0 && map.contains(s.lo)) << to_string(t);
  }
}

struct Spans {
  const char* item;
  Span argument;
  const char* at_argument;   // the fixed tokens
  const char* at_call_site;  // the projection lifetime, inserted separators, `unsafe`…
};

// `argument` is the span of the argument's token(s): line 1 holds `#[pin(__private(ARGS))]`.
TEST(DeriveUnpin, PiecesOfAnArgumentCarryItsSpanAndEverythingElseTheCallSiteOrTheItems) {
  SourceMap map;
  const TokenVec item = lex_or_fail(
      "#[pin(__private(UnsafeUnpin, PinnedDrop))]\n"
      "struct Foo<'a, T: ?Sized> where T: 'a { #[pin] a: &'a T }",
      map);
  // The carrier's argument tokens: `UnsafeUnpin` `,` `PinnedDrop`.
  const TokenVec& arguments = item[1].stream()[1].stream()[1].stream();
  const Span unsafe_unpin = arguments[0].span();
  const Span pinned_drop = arguments[2].span();

  const TokenVec scope = scope_of(derive_output(item));
  // The last two impls of the scope: `Unpin`, then `Drop`.
  const auto previous_impl = [&](size_t from) {
    while (from > 0 && !scope[from - 1].is_ident("impl")) --from;
    return from == 0 ? 0 : from - 1;
  };
  const size_t drop_start = previous_impl(scope.size());
  const size_t unpin_start = previous_impl(drop_start);
  ASSERT_GT(unpin_start, 0u);
  const TokenVec unpin = testing::slice(scope, unpin_start, drop_start);
  const TokenVec drop = testing::slice(scope, drop_start, scope.size());

  EXPECT_EQ(tokens_at(unpin, unsafe_unpin),
            "impl _latchkit : : __private : : Unpin for _latchkit : : __private : : Wrapper < , "
            "Self > : _latchkit : : UnsafeUnpin { }");
  EXPECT_EQ(tokens_at(unpin, Span::call_site()), "' pin , , , ' pin");
  expect_rest_from_item(unpin, unsafe_unpin, Span::call_site(), map);

  EXPECT_EQ(tokens_at(drop, pinned_drop),
            "impl _latchkit : : __private : : Drop for { # [ allow ( clippy : : "
            "missing_inline_in_public_items ) ] fn drop ( & mut self ) { { let __pinned_self = "
            "_latchkit : : __private : : Pin : : new_unchecked ( self ) ; _latchkit : : "
            "__private : : PinnedDrop : : drop ( __pinned_self ) ; } } }");
  EXPECT_EQ(tokens_at(drop, Span::call_site()), ", unsafe");  // the type form's `,`
  expect_rest_from_item(drop, pinned_drop, Span::call_site(), map);
}

TEST(DeriveUnpin, NeverUnpinKeepsItsBoundAtTheCallSite) {
  SourceMap map;
  const TokenVec item =
      lex_or_fail("#[pin(__private(! Unpin))]\nstruct Foo<T> { #[pin] a: T }", map);
  const TokenVec& arguments = item[1].stream()[1].stream()[1].stream();
  const Span never = join(arguments[0].span(), arguments[1].span());
  const TokenVec scope = scope_of(derive_output(item));
  // The two impls, then the drop guard: the guard's trait begins at the last `trait`.
  size_t guard = scope.size();
  while (guard > 0 && !scope[guard - 1].is_ident("trait")) --guard;
  ASSERT_GT(guard, 0u);
  size_t start = guard - 1;
  for (int impls = 0; start > 0 && impls < 2;) {
    --start;
    if (scope[start].is_punct('#') && scope[start + 1].is_group(Delimiter::Bracket) &&
        scope[start + 1].stream().front().is_ident("doc")) {
      ++impls;
    }
  }
  const TokenVec unpin = testing::slice(scope, start, guard - 1);
  const std::string impl_at_argument =
      "# [ doc ( hidden ) ] impl _latchkit : : __private : : Unpin for { }";
  EXPECT_EQ(tokens_at(unpin, never),
            impl_at_argument + " # [ doc ( hidden ) ] impl _latchkit : : UnsafeUnpin for { }");
  const std::string bound =
      "where _latchkit : : __private : : Wrapper < ' pin , _latchkit : : __private : : "
      "PhantomPinned > : _latchkit : : __private : : Unpin";
  EXPECT_EQ(tokens_at(unpin, Span::call_site()), "' pin , " + bound + " unsafe ' pin , " + bound);
  expect_rest_from_item(unpin, never, Span::call_site(), map);
}

TEST(DeriveDrop, GeneratedNamesCarryTheItemsNameSpan) {
  SourceMap map;
  const TokenVec item = lex_or_fail("#[pin(__private())]\nstruct r#Foo { #[pin] a: u8 }", map);
  const Span name = item[3].span();
  ASSERT_EQ(item[3].text(), "Foo");
  const TokenVec scope = scope_of(derive_output(item));
  size_t start = 0;
  while (start + 1 < scope.size() &&
         !(scope[start].is_punct('#') && scope[start + 1].is_group(Delimiter::Bracket) &&
           to_string(scope[start + 1].stream()) == "allow (missing_debug_implementations)")) {
    ++start;
  }
  // `__Foo` (the hidden struct, and in both predicates), the item's own name in every impl
  // header, and the guard trait's name wherever it is written.
  std::string names;
  for (size_t i = start; i < scope.size(); ++i) {
    const TokenTree& t = scope[i];
    if (t.span() == name && t.is_ident()) names += (names.empty() ? "" : " ") + to_string(t);
  }
  EXPECT_EQ(names,
            "__Foo r#Foo __Foo r#Foo __Foo FooMustNotImplDrop FooMustNotImplDrop "
            "FooMustNotImplDrop r#Foo r#Foo");
}

}  // namespace
}  // namespace lk
