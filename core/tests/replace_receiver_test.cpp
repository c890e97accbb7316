// `Self`/`self` replacement: the rewrite of each node kind (span-blind), the spans of what it
// inserts, macro tokens, nested items and `macro_rules!` fragments.
#include "utils/replace_receiver.h"

#include <gtest/gtest.h>

#include "rewrite_test_support.h"
#include "syntax/quote.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::lex_source;
using syntax_testing::lex_with_fragments;
using syntax_testing::Source;
using syntax_testing::spans_of;
using testing::rewrites_to;

using Reader = Result<NodePtr> (*)(ParseStream&);

// `text` (with `$N` fragments) read with `read`, rewritten over the self type `self_ty`, printed.
struct Rewrite {
  Rewrite(Reader read, std::string_view text, std::string_view self_ty_text = "Foo<T>",
          const lk::Vec<std::string>& fragments = {}) {
    source = lex_with_fragments(text, fragments);
    EXPECT_TRUE(source.lex_error.empty()) << source.lex_error;
    input = source.tokens;
    Result<TokenVec> ty_tokens = lex(self_ty_text, source.map);
    Result<NodePtr> ty = parse_all(*ty_tokens, parse_type);
    EXPECT_TRUE(ty.ok()) << self_ty_text;
    self_ty = std::move(ty).value();
    Result<NodePtr> node = parse_all(source.tokens, read);
    EXPECT_TRUE(node.ok()) << text << ": " << (node ? "" : node.error().text());
    if (!node) return;
    ReplaceReceiver(*self_ty).visit(**node);
    output = to_tokens(**node);
  }

  Source source;
  TokenVec input;
  NodePtr self_ty;
  TokenVec output;
};

Result<NodePtr> read_where(ParseStream& input) { return parse_where_clause(input); }

TEST(ReplaceReceiver, RewritesEachNodeKind) {
  struct Case {
    Reader read;
    const char* input;
    const char* output;  // nullptr: unchanged
  };
  const Case cases[] = {
      {parse_type, "Self", "Foo<T>"},
      {parse_type, "Box<Self>", "Box<Foo<T>>"},
      {parse_type, "Self::Output", "<Foo<T>>::Output"},
      {parse_type, "<Self as Tr>::X", "<Foo<T> as Tr>::X"},
      {parse_type, "&'a mut [(Self, Self::A); 2]", "&'a mut [(Foo<T>, <Foo<T>>::A); 2]"},
      {parse_type, "fn(Self) -> Self", "fn(Foo<T>) -> Foo<T>"},
      {parse_type, "dyn Fn(Self) -> Option<Self>", "dyn Fn(Foo<T>) -> Option<Foo<T>>"},
      {read_where, "where Self: Sized", "where Foo<T>: Sized"},
      {read_where, "where T: Tr<Self>", "where T: Tr<Foo<T>>"},
      {parse_expr, "Self::new()", "<Foo<T>>::new()"},
      {parse_expr, "Self::<>::new()", "<Foo<T>>::new()"},
      {parse_expr, "Self(a)", "Foo::<T>(a)"},
      {parse_expr, "Self", "Foo::<T>"},
      {parse_expr, "Self { a: 1 }", "Foo::<T> { a: 1 }"},
      {parse_expr, "Self::V { a: 1 }", "Foo::<T>::V { a: 1 }"},
      {parse_expr, "Self::V::<u8> { a: self }", "Foo::<T>::V::<u8> { a: __self }"},
      {parse_expr, "<Self as Tr>::f(self)", "<Foo<T> as Tr>::f(__self)"},
      {parse_expr, "x as Self", "x as Foo<T>"},
      {parse_expr, "Vec::<Self>::new()", "Vec::<Foo<T>>::new()"},
      {parse_pat, "Self { a, .. }", "Foo::<T> { a, .. }"},
      {parse_pat, "Self::V(x)", "Foo::<T>::V(x)"},
      {parse_pat, "Self::V", "<Foo<T>>::V"},
      {parse_pat, "Self::MIN..=Self::MAX", "<Foo<T>>::MIN..=<Foo<T>>::MAX"},
      {parse_expr, "self.a", "__self.a"},
      {parse_expr, "self.m()", "__self.m()"},
      {parse_expr, "self", "__self"},
      {parse_expr, "|x: &Self| self.f(x)", "|x: &Foo<T>| __self.f(x)"},
      {parse_expr, "self::g()", nullptr},
      {parse_expr, "::Self::X", nullptr},
      {parse_type, "Self<U>::X", nullptr},
      {parse_expr, "Self::<U>::X", nullptr},
      {parse_expr, "println!(\"{}\", Self::N, self.a)", "println!(\"{}\", <Foo<T>>::N, __self.a)"},
      {parse_expr, "m!(Self: Tr)", "m!(Foo<T>: Tr)"},
      {parse_expr, "m!(Self { a: 1 }, [self::x])", "m!(Foo<T> { a: 1 }, [__self::x])"},
      {parse_expr, "m!(fn f() {} Self)", nullptr},
      {parse_expr, "m!([(fn)] self)", nullptr},
      {parse_expr, "m!(\"fn\" self)", "m!(\"fn\" __self)"},
      // Only the identifier `fn`, at any depth, keeps a macro's tokens as they are.
      {parse_expr, "m!(r#fn b::fnord self)", "m!(r#fn b::fnord __self)"},
      {parse_expr, "m!(a [b (c fn)] self)", nullptr},
      {parse_expr, "m!(__self)", nullptr},
      {parse_type, "m!(Self)", "m!(Foo<T>)"},
      {parse_pat, "m!(self)", "m!(__self)"},
      {parse_block, "{ fn g() -> Self { self } }", nullptr},
      {parse_block, "{ struct S(Self); impl S { fn f(&self) {} } const C: Self = Self; }", nullptr},
      {parse_block, "{ use self::a; trait T { fn f(&self) -> Self; } mod m { fn g() {} } }",
       nullptr},
      {parse_block, "{ m!{self} }", "{ m!{__self} }"},
      {parse_block, "{ macro_rules! m { () => { Self::X } } }",
       "{ macro_rules! m { () => { <Foo<T>>::X } } }"},
      {parse_block, "{ macro_rules! m { () => { fn f() -> Self {} } } }", nullptr},
      {parse_block, "{ let v: Self = Self::new(); match v { Self { a } => a, _ => self.b } }",
       "{ let v: Foo<T> = <Foo<T>>::new(); match v { Foo::<T> { a } => a, _ => __self.b } }"},
      {parse_block, "{ #[cfg(self)] let _ = self; }", "{ #[cfg(self)] let _ = __self; }"},
  };
  for (const Case& c : cases) {
    Rewrite r(c.read, c.input);
    const TokenVec expected = c.output ? lex_source(c.output).tokens : r.input;
    EXPECT_TRUE(rewrites_to(r.output, expected)) << c.input;
  }
}

TEST(ReplaceReceiver, ASelfTypeWithoutArgumentsGetsNoTurbofish) {
  const struct {
    Reader read;
    const char* input;
    const char* output;
  } cases[] = {
      {parse_expr, "Self(a)", "Foo(a)"},
      {parse_expr, "Self::V { a }", "Foo::V { a }"},
      {parse_pat, "Self::V(x)", "Foo::V(x)"},
      {parse_expr, "Self::new()", "<Foo>::new()"},
  };
  for (const auto& c : cases) {
    Rewrite r(c.read, c.input, "Foo");
    EXPECT_TRUE(rewrites_to(r.output, lex_source(c.output).tokens)) << c.input;
  }
  // A self type with a qualified self keeps it in every form.
  const struct {
    Reader read;
    const char* input;
    const char* output;
  } qualified[] = {
      {parse_expr, "Self(a)", "<A as Tr>::B(a)"},
      {parse_expr, "Self { a }", "<A as Tr>::B { a }"},
      {parse_pat, "Self::V(x)", "<A as Tr>::B::V(x)"},
      {parse_expr, "Self::new()", "<<A as Tr>::B>::new()"},
      {parse_type, "Self", "<A as Tr>::B"},
  };
  for (const auto& c : qualified) {
    Rewrite r(c.read, c.input, "<A as Tr>::B");
    EXPECT_TRUE(rewrites_to(r.output, lex_source(c.output).tokens)) << c.input;
  }
  // A self type spelled with a path and `'a`: every segment with arguments takes `::<`.
  Rewrite path(parse_pat, "Self::V(1)", "a::Foo<'a, T>");
  EXPECT_TRUE(rewrites_to(path.output, lex_source("a::Foo::<'a, T>::V(1)").tokens));
}

// Fragments of `macro_rules!` reach the macro as invisible groups.
TEST(ReplaceReceiver, WalksIntoInvisibleGroups) {
  const struct {
    Reader read;
    const char* input;
    lk::Vec<std::string> fragments;
    const char* output;
    lk::Vec<std::string> output_fragments;
  } cases[] = {
      {parse_type, "Box<$0>", {"Self"}, "Box<$0>", {"Foo<T>"}},
      {parse_expr, "$0.a", {"self"}, "$0.a", {"__self"}},
      {parse_expr, "$0 + 1", {"Self::N"}, "$0 + 1", {"<Foo<T>>::N"}},
      {parse_pat, "$0(x)", {"Self::V"}, "Foo::<T>::V(x)", {}},
      {parse_pat, "$0 { a }", {"Self"}, "Foo::<T> { a }", {}},
      {parse_block, "{ $0 }", {"let _ = self;"}, "{ $0 }", {"let _ = __self;"}},
      {parse_expr, "m!($0)", {"Self::N"}, "m!($0)", {"<Foo<T>>::N"}},
  };
  for (const auto& c : cases) {
    Rewrite r(c.read, c.input, "Foo<T>", c.fragments);
    const TokenVec expected = lex_with_fragments(c.output, c.output_fragments).tokens;
    EXPECT_TRUE(rewrites_to(r.output, expected)) << c.input;
  }
}

TEST(ReplaceReceiver, InsertedTokensPointAtWhatTheyReplace) {
  // The self type is lexed after the input, so its own spans would show as line 1 as well;
  // every inserted token must show the column of the `Self` it replaces instead.
  Rewrite type(parse_type, "Box<Self>");
  EXPECT_EQ(
      spans_of(type.output, type.source.map),
      (lk::Vec<std::string>{"Box@1:0", "<@1:3", "Foo@1:4", "<@1:4", "T@1:4", ">@1:4", ">@1:8"}));
  // `::` before the arguments is the call site's; the path after `Self` keeps its tokens.
  Rewrite call(parse_pat, "Self::V(a)");
  EXPECT_EQ(spans_of(call.output, call.source.map),
            (lk::Vec<std::string>{"Foo@1:0", ":@?", ":@?", "<@1:0", "T@1:0", ">@1:0", ":@?", ":@?",
                                  "V@1:6", "group@1:7", "a@1:8"}));
  // The qualified self's angle brackets are at `Self`; the `::` after it is the user's.
  Rewrite qself(parse_expr, "Self::new()");
  EXPECT_EQ(spans_of(qself.output, qself.source.map),
            (lk::Vec<std::string>{"<@1:0", "Foo@1:0", "<@1:0", "T@1:0", ">@1:0", ">@1:0", ":@1:4",
                                  ":@1:5", "new@1:6", "group@1:9"}));
  Rewrite receiver(parse_expr, "x(self.a)");
  EXPECT_EQ(spans_of(receiver.output, receiver.source.map),
            (lk::Vec<std::string>{"x@1:0", "group@1:1", "__self@1:2", ".@1:6", "a@1:7"}));
  Rewrite in_macro(parse_expr, "m!(Self::N)");
  EXPECT_EQ(spans_of(in_macro.output, in_macro.source.map),
            (lk::Vec<std::string>{"m@1:0", "!@1:1", "group@1:2", "<@1:3", "Foo@1:3", "<@1:3",
                                  "T@1:3", ">@1:3", ">@1:3", ":@1:7", ":@1:8", "N@1:9"}));
  // Tokens nested in a group of the self type keep their own spans (line 1: the self type is
  // lexed after the input, at its own columns).
  Rewrite array(parse_type, "Self", "Foo<[u8; 4]>");
  EXPECT_EQ(
      spans_of(array.output, array.source.map),
      (lk::Vec<std::string>{"Foo@1:0", "<@1:0", "group@1:0", "u8@1:5", ";@1:7", "4@1:9", ">@1:0"}));
}

TEST(ReplaceReceiver, MacroTokensThatNeedNoChangeStayExactlyAsTheyCame) {
  for (const char* source :
       {"m!(a, [b, (c)], Self_, selfish, \"Self\")", "m!(fn f(self) {})", "vec![1; 4]"}) {
    Rewrite r(parse_expr, source);
    EXPECT_TRUE(r.output == r.input) << source;
  }
  // Groups that did not change inside a changed macro come back as the very same trees.
  Rewrite mixed(parse_expr, "m!([a, (b)], self)");
  ASSERT_EQ(mixed.output.size(), 3u);
  const TokenVec& before = mixed.input[2].stream();
  const TokenVec& after = mixed.output[2].stream();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after[0] == before[0]);
  EXPECT_EQ(after[2].text(), "__self");
  EXPECT_EQ(after[2].span(), before[2].span());
  EXPECT_EQ(mixed.output[2].span_open(), mixed.input[2].span_open());
  EXPECT_EQ(mixed.output[2].span_close(), mixed.input[2].span_close());
}

}  // namespace
}  // namespace lk
