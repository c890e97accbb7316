// The printed forms of generic parameter lists, where-clause editing, the projection lifetime,
// typed views and readings by name: the pieces every generated `impl` header is made of.
#include "utils/generics.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/parse_as.h"
#include "syntax/quote.h"
#include "syntax/views.h"
#include "syntax_test_support.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

using syntax_testing::lex_source;

// The Generics and WhereClause of `struct S«generics» «where» {}` (either may be absent).
struct Parsed {
  // The lexed tokens travel with the item parsed from them, so both last as long as the Parsed
  // value a test holds.
  syntax_testing::Source source;
  // Owns the tree. It is filled in only when the parse succeeded and is null otherwise, so the
  // accessors below expect a head that parsed.
  NodePtr item;
  // Both accessors lend a pointer into the tree that `item` owns, so the pointer must not outlive
  // this Parsed. An absent part comes back as null, and the tests branch on that before cloning.
  const Node* generics() const { return DataView{item.get()}.generics(); }
  const Node* where_clause() const { return DataView{item.get()}.where_clause(); }
};

// The head is glued straight onto `struct S` and the body follows after a space, so "<T> where T:
// Copy" is parsed as `struct S<T> where T: Copy {}`. A failed parse is reported with EXPECT
// because gtest's ASSERT macros return without a value and cannot be used in a function that
// returns one.
Parsed parse_struct_head(std::string_view head, std::string_view body = "{}") {
  Parsed p;
  p.source = lex_source("struct S" + std::string(head) + " " + std::string(body));
  Result<NodePtr> item = parse_as(Syntax::Item, p.source.tokens);
  EXPECT_TRUE(item.ok()) << head;
  if (item) p.item = std::move(item).value();
  return p;
}

std::string text(const TokenVec& tokens) { return to_string(tokens); }

// Expected strings take the same route as the results, through the lexer and then the printer, so
// the layout of a table row does not have to match the printer's spacing. The lexer's result is
// dereferenced unchecked, so a row must hold text that lexes.
std::string text_of(std::string_view source) {
  return to_string(*lex_at(source, Span::call_site()));
}

// One head yields three token lists. The impl form keeps attributes, bounds and `const N: usize`
// but drops defaults; the type form keeps bare names only; the where form keeps the clause as
// written, trailing comma included. So `<T = u8, U: Copy = i32>` splits into `<T, U: Copy>` and
// `<T, U>`.
TEST(Generics, SplitForImplGivesTheImplTypeAndWhereForms) {
  struct Case {
    const char* head;
    const char* impl_form;
    const char* type_form;
    const char* where_form;
  };
  // An empty `<>` must give the same result as no list at all: nothing in either form, not an
  // empty pair of brackets.
  const Case cases[] = {
      {"", "", "", ""},
      {"<>", "", "", ""},
      {"<'a, 'b: 'a>", "<'a, 'b: 'a>", "<'a, 'b>", ""},
      {"<T: Clone + 'a, U>", "<T: Clone + 'a, U>", "<T, U>", ""},
      {"<T = u8, U: Copy = i32>", "<T, U: Copy>", "<T, U>", ""},
      {"<const N: usize = 3, const M: bool>", "<const N: usize, const M: bool>", "<N, M>", ""},
      {"<'a, T: ?Sized, const N: usize = 3> where T: Send", "<'a, T: ?Sized, const N: usize>",
       "<'a, T, N>", "where T: Send"},
      {"<T> where T: Send, T: Sync,", "<T>", "<T>", "where T: Send, T: Sync,"},
      // A where clause without predicates prints nothing.
      {"<T> where", "<T>", "<T>", ""},
      {"<#[cfg(x)] T>", "<#[cfg(x)] T>", "<T>", ""},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_struct_head(c.head);
    const SplitGenerics split = split_for_impl(p.generics(), p.where_clause());
    EXPECT_EQ(text(split.impl_generics), text_of(c.impl_form)) << c.head;
    EXPECT_EQ(text(split.type_generics), text_of(c.type_form)) << c.head;
    EXPECT_EQ(text(split.where_clause), text_of(c.where_form)) << c.head;
  }
}

// Two ways of adding a predicate must agree: where_tokens_with returns the extended clause as
// tokens, while push_predicate edits the clause node itself. Each row runs both against the same
// expected text.
TEST(Generics, APushedPredicateIsSeparatedByExactlyOneComma) {
  struct Case {
    const char* head;
    const char* expected;
  };
  // A trailing comma in the source is reused as the separator, so `where T: Copy` and `where T:
  // Copy,` both end up as `where T: Copy, Foo: 'pin`. A bare `where` has nothing to separate and
  // gets no comma.
  const Case cases[] = {
      {"", "where Foo: 'pin"},
      {"<T> where", "where Foo: 'pin"},
      {"<T> where T: Copy", "where T: Copy, Foo: 'pin"},
      {"<T> where T: Copy,", "where T: Copy, Foo: 'pin"},
      {"<T> where T: Copy, 'a: 'b", "where T: Copy, 'a: 'b, Foo: 'pin"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_struct_head(c.head);
    // A copy is edited, so the item keeps its own clause for the checks that follow. The pointer
    // is left null when the item has no clause, which is the case push_predicate has to handle.
    NodePtr where = p.where_clause() ? clone(*p.where_clause()) : nullptr;
    Result<NodePtr> predicate =
        parse_as(Syntax::Predicate, *lex_at("Foo: 'pin", Span::call_site()));
    // The value is moved out further down, so a failed parse has to end the test here.
    ASSERT_TRUE(predicate.ok());
    // The printed form says the same of a clause, empty or not, that the item has.
    const NodePtr own = p.where_clause() ? clone(*p.where_clause()) : make_where_clause();
    // An item without a clause is represented by an empty one from make_where_clause, as this
    // function works on an existing node where push_predicate accepts a null pointer.
    EXPECT_EQ(text(where_tokens_with(*own, TokenVec(*lex_at("Foo: 'pin", Span::call_site())))),
              text_of(c.expected))
        << c.head;
    // With a null `where` this call has to create the clause and store it in the pointer, since
    // the next line dereferences it for every row, the headless one included.
    push_predicate(where, std::move(predicate).value());
    EXPECT_EQ(text(to_tokens(*where)), text_of(c.expected)) << c.head;
    // A forced clause's `where` is the call site's; the user's keeps its own span.
    EXPECT_EQ(where->token_at(0)->span() == Span::call_site(), p.where_clause() == nullptr);
  }
}

// The candidate gains an underscore until it is free. A declared name that merely begins with the
// candidate also counts as taken: `'pinned` moves `'pin` to `'pin_`, and `'pin_x` rules out both
// `'pin` and `'pin_`, which leaves `'pin__`.
TEST(Generics, TheProjectionLifetimeClashesWithNoDeclaredOne) {
  struct Case {
    const char* head;
    const char* expected;
  };
  const Case cases[] = {
      {"<T>", "'pin"},
      {"<'a, T: 'static>", "'pin"},
      {"<'pin>", "'pin_"},
      {"<'pin, 'pin_>", "'pin__"},
      {"<'pinned>", "'pin_"},
      {"<'pin_x>", "'pin__"},
      // Used lifetimes are not declared ones.
      {"<'a> where T: 'pin", "'pin"},
      // Higher-ranked binders declare lifetimes too, wherever they stand.
      {"<F> where for<'pin> F: Fn(&'pin u8)", "'pin_"},
      {"<T: for<'pin> Tr<'pin>>", "'pin_"},
      {"<F = for<'pin> fn(&'pin u8)>", "'pin_"},
      {"<F> where F: Fn(for<'pin> fn(&'pin u8))", "'pin_"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_struct_head(c.head);
    EXPECT_EQ(determine_lifetime_name("'pin", p.generics(), p.where_clause()), c.expected)
        << c.head;
  }
  // A binder in a field's type would be shadowed by the generated parameter only under its very
  // name; other names there leave the choice as it was.
  const Case bodies[] = {
      {"{ a: for<'pin> fn(&'pin u8) }", "'pin_"},
      {"{ a: Box<dyn for<'pin> Fn(&'pin u8)> }", "'pin_"},
      {"{ a: for<'pinned> fn(&'pinned u8), b: &'static u8 }", "'pin"},
  };
  // In these rows `head` holds the struct's body, which is passed as the second argument after an
  // empty head. Only here are the fields handed to determine_lifetime_name. Note the contrast with
  // declared parameters: `'pinned` bound inside a field's type does not move the choice away from
  // `'pin`.
  for (const Case& c : bodies) {
    const Parsed p = parse_struct_head("", c.head);
    EXPECT_EQ(determine_lifetime_name("'pin", p.generics(), p.where_clause(),
                                      DataView{p.item.get()}.fields()),
              c.expected)
        << c.head;
  }
  // Names from both places have to be weighed together: the parameter list takes `'pin`, the
  // field's binder takes `'pin_`, and the first name free in both is `'pin__`.
  const Parsed both = parse_struct_head("<'pin>", "{ a: for<'pin_> fn(&'pin_ u8) }");
  EXPECT_EQ(determine_lifetime_name("'pin", both.generics(), both.where_clause(),
                                    DataView{both.item.get()}.fields()),
            "'pin__");
}

// insert_lifetime_and_bound does two jobs in one call: it puts the lifetime at the front of the
// generics it is given and returns the predicate that the type outlives it. Defaults such as `= 3`
// survive in the list, unlike in the impl form of split_for_impl.
TEST(Generics, TheLifetimeGoesFirstAndTheBoundNamesTheTypeWithItsParameters) {
  struct Case {
    const char* head;
    const char* generics;
    const char* predicate;
  };
  // The expected predicates have a space between `>` and `:`. Written tight, the lexer would mark
  // the `>` as joint with the colon, which is a different token.
  const Case cases[] = {
      {"", "<'pin>", "Foo: 'pin"},
      {"<'a, T: Clone>", "<'pin, 'a, T: Clone>", "Foo<'a, T> : 'pin"},
      {"<'a, T, const N: usize = 3>", "<'pin, 'a, T, const N: usize = 3>", "Foo<'a, T, N> : 'pin"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse_struct_head(c.head);
    // The copy is the list that gains `'pin`. It is null for a struct without parameters, and the
    // call below must then make a list, printed as `<'pin>`.
    NodePtr generics = p.generics() ? clone(*p.generics()) : nullptr;
    NodePtr params;
    // The arguments come from the item's own list, not from the copy that gains the lifetime, so
    // the bound names the type with what it declares: `<'a, T, const N: usize = 3>` gives `Foo<'a,
    // T, N>`. Without parameters `params` stays null and the bound is plain `Foo`.
    if (TokenVec names = type_generics(p.generics()); !names.empty()) {
      params = std::move(parse_as(Syntax::Generics, names)).value();
    }
    const NodePtr lifetime =
        std::move(parse_as(Syntax::Lifetime, *lex_at("'pin", Span::call_site()))).value();
    const TokenTree name = TokenTree::ident("Foo", Span::call_site());
    const NodePtr bound = insert_lifetime_and_bound(generics, *lifetime, params.get(), name);
    EXPECT_EQ(text(to_tokens(*generics)), text_of(c.generics)) << c.head;
    EXPECT_EQ(text(to_tokens(*bound)), text_of(c.predicate)) << c.head;
    EXPECT_EQ(bound->kind, NodeKind::PredicateType);
  }
}

// parse_as must use up all its tokens. A complete piece followed by anything else fails, which is
// why `Vec<T> extra`, `T, U` and even the single trailing comma of `T: A,` are errors, as is empty
// input for a statement.
TEST(ParseAs, ReadsOnePieceOfEachSyntaxOrFails) {
  struct Case {
    Syntax what;
    const char* source;
    NodeKind kind;  // of the node read; ignored when `fails`
    bool fails;
  };
  const Case cases[] = {
      {Syntax::Type, "Vec<T>", NodeKind::TypePath, false},
      {Syntax::Expr, "a + b", NodeKind::ExprBinary, false},
      {Syntax::Pat, "Some(x) | None", NodeKind::PatOr, false},
      {Syntax::Predicate, "Foo<T>: 'pin", NodeKind::PredicateType, false},
      {Syntax::Predicate, "'a: 'b", NodeKind::PredicateLifetime, false},
      {Syntax::Predicate, "T: A, U: B", NodeKind::PredicateType, true},
      {Syntax::Predicate, "T: A,", NodeKind::PredicateType, true},
      {Syntax::GenericParam, "T: Clone = u8", NodeKind::TypeParam, false},
      {Syntax::GenericParam, "const N: usize", NodeKind::ConstParam, false},
      {Syntax::GenericParam, "T, U", NodeKind::TypeParam, true},
      {Syntax::FnArg, "self: Pin<&mut Self>", NodeKind::Receiver, false},
      {Syntax::FnArg, "x: u8", NodeKind::FnArg, false},
      {Syntax::FnArg, "x: u8, y: u8", NodeKind::FnArg, true},
      {Syntax::Item, "struct S;", NodeKind::ItemStruct, false},
      {Syntax::Visibility, "pub(crate)", NodeKind::Visibility, false},
      {Syntax::Lifetime, "'pin", NodeKind::Lifetime, false},
      {Syntax::Type, "Vec<T> extra", NodeKind::TypePath, true},
      {Syntax::Stmt, "", NodeKind::StmtExpr, true},
  };
  for (const Case& c : cases) {
    Result<NodePtr> node = parse_as(c.what, *lex_at(c.source, Span::call_site()));
    EXPECT_EQ(!node.ok(), c.fails) << c.source;
    // The node is looked at only when one was read and one was expected; a wrong outcome has
    // already been reported above. Kinds are compared by name so that a mismatch prints readable
    // words, and printing the node must give back the source's tokens.
    if (node && !c.fails) {
      EXPECT_EQ(kind_name((*node)->kind), kind_name(c.kind)) << c.source;
      EXPECT_EQ(text(to_tokens(**node)), text_of(c.source)) << c.source;
    }
  }
}

// One source holds a braced, a tuple and a unit struct and an enum, so that each accessor is seen
// both with its part present and with it missing.
TEST(Views, NameThePartsOfEveryDataShape) {
  const syntax_testing::Source source = lex_source(
      "#[a] pub struct S<T> where T: X { #[b] pub x: T, y: u8 }\n"
      "struct U(pub u8, #[c] T);\n"
      "struct V;\n"
      "enum E<'a> { A, B(u8) = 1, #[d] C { z: &'a u8 } }\n");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file.ok());
  const lk::Vec<Node*> items = (*file)->find_all(NodeKind::ItemStruct);
  // The items are indexed below in source order, S, U and V, so the count must hold before any of
  // them is touched.
  ASSERT_EQ(items.size(), 3u);

  const DataView s{items[0]};
  EXPECT_EQ(s.attributes().size(), 1u);
  EXPECT_EQ(text(to_tokens(*s.visibility())), "pub");
  EXPECT_TRUE(s.keyword().is_ident("struct"));
  EXPECT_EQ(s.name().text(), "S");
  EXPECT_EQ(text(to_tokens(*s.generics())), text_of("<T>"));
  EXPECT_EQ(text(to_tokens(*s.where_clause())), text_of("where T: X"));
  ASSERT_NE(s.fields(), nullptr);
  const lk::Vec<FieldView> named = fields_of(*s.fields());
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].attributes().size(), 1u);
  EXPECT_EQ(named[0].name()->text(), "x");
  EXPECT_TRUE(named[0].colon()->is_punct(':'));
  EXPECT_EQ(text(to_tokens(*named[0].visibility())), "pub");
  EXPECT_EQ(text(to_tokens(*named[1].type())), "u8");
  // A field without `pub` still has a visibility node, one that prints no tokens. This differs
  // from generics and where clauses, which are null when absent.
  EXPECT_TRUE(to_tokens(*named[1].visibility()).empty());

  const DataView u{items[1]};
  EXPECT_EQ(u.generics(), nullptr);
  EXPECT_EQ(u.where_clause(), nullptr);
  const lk::Vec<FieldView> positional = fields_of(*u.fields());
  ASSERT_EQ(positional.size(), 2u);
  // Tuple fields have neither a name nor a colon, and both accessors say so with null.
  EXPECT_EQ(positional[0].name(), nullptr);
  EXPECT_EQ(positional[0].colon(), nullptr);
  EXPECT_EQ(text(to_tokens(*positional[1].type())), "T");
  EXPECT_EQ(positional[1].attributes().size(), 1u);

  EXPECT_EQ(DataView{items[2]}.fields(), nullptr);

  const DataView e{(*file)->find(NodeKind::ItemEnum)};
  EXPECT_TRUE(e.keyword().is_ident("enum"));
  // An enum has no fields of its own; they hang off its variants. Code that handles every data
  // item therefore has to ask for variants() as well as fields().
  EXPECT_EQ(e.fields(), nullptr);
  const lk::Vec<VariantView> variants = variants_of(*e.variants());
  ASSERT_EQ(variants.size(), 3u);
  EXPECT_EQ(variants[0].fields(), nullptr);
  EXPECT_EQ(variants[0].discriminant(), nullptr);
  EXPECT_EQ(text(to_tokens(*variants[1].discriminant())), "1");
  EXPECT_EQ(variants[2].name().text(), "C");
  EXPECT_EQ(variants[2].attributes().size(), 1u);
  EXPECT_EQ(fields_of(*variants[2].fields())[0].name()->text(), "z");
  EXPECT_EQ(generic_params(e.generics()).size(), 1u);
  EXPECT_EQ(text(to_tokens(*declared_lifetime(*generic_params(e.generics())[0]))), "'a");
}

// Every data item below `node`, nested ones (in modules, blocks, function bodies) included.
void collect_data_items(Node& node, lk::Vec<Node*>& out) {
  for (Child& c : node.children) {
    // A child is either a token or a node, and tokens have nothing below them.
    if (!c.node()) continue;
    const NodeKind k = c.node()->kind;
    if (k == NodeKind::ItemStruct || k == NodeKind::ItemEnum || k == NodeKind::ItemUnion) {
      out.push_back(c.node());
    }
    // The walk goes on into an item just collected as well, so an item declared inside another one
    // is found too, after the one that encloses it.
    collect_data_items(*c.node(), out);
  }
}

// The parts a view names, put back in the grammar's order, are the item: no part is missed,
// doubled or taken from the wrong place.
TEST(Views, ThePartsOfEveryFixtureItemPrintBackAsTheItem) {
  // Counts the items compared, so that the test cannot pass by finding none.
  size_t seen = 0;
  for (const char* fixture :
       {"forms/stable_forms.rs", "items/ffi.rs", "items/registry.rs", "items/ring_buffer.rs"}) {
    const syntax_testing::Source source =
        lex_source(syntax_testing::read_repo_file(std::string("core/tests/fixtures/") + fixture));
    Result<NodePtr> file = parse_file(source.tokens);
    ASSERT_TRUE(file.ok()) << fixture;
    lk::Vec<Node*> items;
    collect_data_items(**file, items);
    for (Node* node : items) {
      const DataView view{node};
      TokenVec parts;
      for (const Node* attribute : view.attributes()) print(*attribute, parts);
      if (view.visibility()) print(*view.visibility(), parts);
      parts.push_back(view.keyword());
      parts.push_back(view.name());
      if (view.generics()) print(*view.generics(), parts);
      // Enums give their variants, structs and unions their fields, and a unit struct leaves this
      // null.
      const Node* body = view.variants() ? view.variants() : view.fields();
      // The grammar puts the where clause of a tuple struct after the body, as in `struct U<T>(T)
      // where T: X;`, and before the body everywhere else. The flag picks which of the two prints
      // below runs.
      const bool tuple = body && body->kind == NodeKind::FieldsUnnamed;
      if (!tuple && view.where_clause()) print(*view.where_clause(), parts);
      if (body) print(*body, parts);
      if (tuple && view.where_clause()) print(*view.where_clause(), parts);
      // Tuple and unit structs end in a semicolon that no view accessor supplies, so it is made
      // here. Its span does not matter, because dump writes shapes and spacing without positions.
      if (!body || tuple) parts.push_back(TokenTree::punct(';', Spacing::Alone, Span::call_site()));
      EXPECT_EQ(dump(parts), dump(to_tokens(*node))) << fixture << ": " << view.name().text();
      // Fields: their names, colons and types are theirs.
      for (const Node* fields : {view.fields()}) {
        // Null for enums and unit structs, which have no field list to check.
        if (!fields) continue;
        for (const FieldView& field : fields_of(*fields)) {
          EXPECT_EQ(field.name() != nullptr, fields->kind == NodeKind::FieldsNamed);
          EXPECT_EQ(field.colon() != nullptr, fields->kind == NodeKind::FieldsNamed);
          EXPECT_TRUE(is_type(field.type()->kind)) << kind_name(field.type()->kind);
        }
      }
      ++seen;
    }
  }
  EXPECT_GE(seen, 18u);  // the fixtures hold this many structs, enums and unions
}

}  // namespace
}  // namespace lk
