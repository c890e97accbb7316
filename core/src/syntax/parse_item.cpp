// Items: every kind a module, block, impl, trait or extern block can hold, and whole source files.
#include <optional>
#include <utility>

#include "syntax/grammar.h"
#include "syntax/item_grammar.h"
#include "syntax/parser.h"
#include "syntax/str.h"

namespace lk {
namespace {

Result<NodePtr> parse_item_in(ParseStream& input, ItemContext context);
Result<NodePtr> parse_item_after_attributes_in(ParseStream& input, Vec<NodePtr> attributes,
                                               ItemContext context);

// A name or `_` (const items, `as _` renames): `_` stays a plain token.
Status parse_name_or_underscore(ParseStream& input, Node& into) {
  if (input.peek_keyword(kw::Underscore)) {
    input.add_next(into);
    return ok();
  }
  return parse_into(input, into, parse_name);
}

// Whether `n` trees ahead an ABI string may stand (`extern "C"`, or a `$abi:literal` group).
bool peek_abi_literal(const ParseStream& input, size_t n) {
  return input.peek_literal(n) || input.peek_group(Delimiter::None, n);
}

// How many trees `extern "C"?` takes `n` ahead, or 0 when there is no `extern`.
size_t abi_length(const ParseStream& input, size_t n) {
  if (!input.peek_keyword(kw::Extern, n)) return 0;
  return peek_abi_literal(input, n + 1) ? 2 : 1;
}

// The qualifiers of a function signature lead to `fn`: `const`? `async`? (`unsafe`|`safe`)?
// (`extern` "abi"?)? `fn`.
bool peek_fn(const ParseStream& input, size_t n = 0) {
  if (input.peek_keyword(kw::Const, n)) ++n;
  if (input.peek_keyword(kw::Async, n)) ++n;
  if (input.peek_keyword(kw::Unsafe, n) || input.peek_keyword(kw::Safe, n)) ++n;
  n += abi_length(input, n);
  return input.peek_keyword(kw::Fn, n);
}

// `unsafe`? `extern` "abi"? `{`
bool peek_foreign_mod(const ParseStream& input) {
  size_t n = input.peek_keyword(kw::Unsafe) ? 1 : 0;
  const size_t abi = abi_length(input, n);
  return abi != 0 && input.peek_group(Delimiter::Brace, n + abi);
}

// `unsafe`? `auto`? `trait`: `auto trait` is unstable, yet rustc reads it before `#[cfg]` removes
// it (and the standard library's own crates hold such items).
bool peek_trait(const ParseStream& input) {
  size_t n = input.peek_keyword(kw::Unsafe) ? 1 : 0;
  if (input.peek_keyword(kw::Auto, n) && input.peek_keyword(kw::Trait, n + 1)) ++n;
  return input.peek_keyword(kw::Trait, n);
}

// A macro invocation: a path of plain segments, then `!`.
bool peek_macro_call(const ParseStream& input) {
  size_t n = 0;
  if (input.peek_punct(punct::PathSep)) n = 2;
  while (true) {
    const TokenTree* t = input.peek(n);
    if (!t || !t->is_ident()) return false;
    ++n;
    if (!input.peek_punct(punct::PathSep, n)) break;
    n += 2;
  }
  return input.peek_punct(punct::Bang, n) && !input.peek_punct(punct::Ne, n);
}

// ---- item lists -----------------------------------------------------------------------------

//   { #![inner] item* }   — the body of a module, impl, trait or extern block.
Result<NodePtr> parse_item_list(ParseStream& input, NodeKind kind, ItemContext context) {
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
  return parse_delimited(input, kind, [context](ParseStream& inner, Node& node) -> Status {
    LK_CHECK(add_inner_attributes(inner, node));
    while (!inner.at_end()) {
      LK_CHECK(add_parsed(node, parse_item_in(inner, context)));
    }
    return ok();
  });
}

// ---- the other item kinds -------------------------------------------------------------------

//   : Type (= Expr)? ;   — the tail of consts and statics.
Status parse_typed_value(ParseStream& input, Node& item) {
  LK_CHECK(input.expect_punct(item, punct::Colon));
  LK_CHECK(parse_into(input, item, parse_type));
  if (input.eat_punct(item, punct::Eq)) {
    LK_CHECK(parse_into(input, item, parse_expr));
  }
  return input.expect_punct(item, punct::Semi);
}

//   const X: u8 = 1;   const _: () = {};   const N: usize;  (in traits)
Status parse_const_rest(ParseStream& input, Node& item) {
  LK_CHECK(input.expect_keyword(item, kw::Const));
  LK_CHECK(parse_name_or_underscore(input, item));
  return parse_typed_value(input, item);
}

//   static mut X: u8 = 1;   unsafe static X: u8;  (in extern blocks)
Status parse_static_rest(ParseStream& input, Node& item) {
  if (!input.eat_keyword(item, kw::Safe)) input.eat_keyword(item, kw::Unsafe);
  LK_CHECK(input.expect_keyword(item, kw::Static));
  input.eat_keyword(item, kw::Mut);
  LK_CHECK(parse_into(input, item, parse_name));
  return parse_typed_value(input, item);
}

//   unsafe trait Tr<T>: Super + 'static where T: X { … }
Status parse_trait_rest(ParseStream& input, Node& item) {
  input.eat_keyword(item, kw::Unsafe);
  input.eat_keyword(item, kw::Auto);
  LK_CHECK(parse_item_head(input, item, kw::Trait));
  if (input.eat_punct(item, punct::Colon) && !input.peek_keyword(kw::Where) &&
      !input.peek_group(Delimiter::Brace)) {
    LK_CHECK(parse_into(input, item, parse_bounds));
  }
  return parse_where_and_body(input, item, [](ParseStream& in) {
    return parse_item_list(in, NodeKind::TraitItems, ItemContext::Trait);
  });
}

//   type A<T> = B<T> where T: X;   type Item<'a>: Bound where Self: 'a;
Status parse_type_alias_rest(ParseStream& input, Node& item) {
  LK_CHECK(parse_item_head(input, item, kw::Type));
  if (input.eat_punct(item, punct::Colon)) {
    LK_CHECK(parse_into(input, item, parse_bounds));
  }
  LK_CHECK(parse_into(input, item, parse_where_clause));
  if (input.eat_punct(item, punct::Eq)) {
    LK_CHECK(parse_into(input, item, parse_type));
    LK_CHECK(parse_into(input, item, parse_where_clause));
  }
  return input.expect_punct(item, punct::Semi);
}

// `impl <` opens generics unless it begins a qualified self type (`impl <T as Tr>::A {}`).
bool peek_impl_generics(const ParseStream& input) {
  if (!input.peek_punct(punct::Lt)) return false;
  if (input.peek_punct(punct::Gt, 1) || input.peek_punct(punct::Pound, 1) ||
      input.peek_lifetime(1) || input.peek_keyword(kw::Const, 1)) {
    return true;
  }
  // `impl <T::A as Tr>::B {}`: a `::` after the name continues a path.
  const bool bound = input.peek_punct(punct::Colon, 2) && !input.peek_punct(punct::PathSep, 2);
  return input.peek_ident(1) && (bound || input.peek_punct(punct::Comma, 2) ||
                                 input.peek_punct(punct::Gt, 2) || input.peek_punct(punct::Eq, 2));
}

// The trait of `impl Tr for X` was read as a type; the layout wants its path. A trait from a
// `$tr:path` or `$tr:ty` fragment keeps its invisible group around the path.
Result<NodePtr> trait_path_of(NodePtr type) {
  const Span span = first_span(*type);
  if (type->kind == NodeKind::TypePath && type->children.size() == 1 &&
      type->node_at(0)->kind == NodeKind::Path) {
    return type->children[0].take_node();
  }
  if (type->kind == NodeKind::TypeGroup && type->delimited() && type->children.size() == 1 &&
      type->node_at(0)) {
    LK_TRY(NodePtr path, trait_path_of(type->children[0].take_node()));
    NodePtr group = make_node(NodeKind::Invisible, type->group());
    group->add(std::move(path));
    return group;
  }
  return Error::at(span, "expected trait path");
}

//   unsafe impl<T> !Send for X<T> where T: Y { … }   impl X { … }
Status parse_impl_rest(ParseStream& input, Node& item) {
  input.eat_keyword(item, kw::Unsafe);
  LK_CHECK(input.expect_keyword(item, kw::Impl));
  if (peek_impl_generics(input)) {
    LK_CHECK(parse_into(input, item, parse_generics));
  }
  // `impl ! {}` is an impl for the never type, not a negative one.
  const bool negative = input.peek_punct(punct::Bang) && !input.peek_group(Delimiter::Brace, 1) &&
                        !input.peek_keyword(kw::Where, 1);
  if (negative) input.eat_punct(item, punct::Bang);
  LK_TRY(NodePtr first, parse_type(input));
  if (input.peek_keyword(kw::For)) {
    LK_CHECK(add_parsed(item, trait_path_of(std::move(first))));
    input.eat_keyword(item, kw::For);
    LK_CHECK(parse_into(input, item, parse_type));
  } else {
    // `impl !Tr {}`: rustc's parser reads it, and refuses it only where `#[cfg]` keeps it.
    item.add(std::move(first));
  }
  return parse_where_and_body(input, item, [](ParseStream& in) {
    return parse_item_list(in, NodeKind::ImplItems, ItemContext::Impl);
  });
}

//   mod a;   mod a { #![inner] … }
Status parse_mod_rest(ParseStream& input, Node& item) {
  LK_CHECK(input.expect_keyword(item, kw::Mod));
  LK_CHECK(parse_into(input, item, parse_name));
  if (input.eat_punct(item, punct::Semi)) return ok();
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{` or `;`");
  return add_parsed(item, parse_item_list(input, NodeKind::ModItems, ItemContext::Module));
}

//   unsafe extern "C" { … }
Status parse_foreign_mod_rest(ParseStream& input, Node& item) {
  input.eat_keyword(item, kw::Unsafe);
  LK_CHECK(parse_into(input, item, parse_abi));
  return add_parsed(item, parse_item_list(input, NodeKind::ForeignItems, ItemContext::Foreign));
}

//   extern crate alloc;   extern crate self as x;   extern crate a as _;
Status parse_extern_crate_rest(ParseStream& input, Node& item) {
  LK_CHECK(input.expect_keyword(item, kw::Extern));
  LK_CHECK(input.expect_keyword(item, kw::Crate));
  if (!input.eat_keyword(item, kw::SelfValue)) {
    LK_CHECK(parse_into(input, item, parse_name));
  }
  if (input.eat_keyword(item, kw::As)) LK_CHECK(parse_name_or_underscore(input, item));
  return input.expect_punct(item, punct::Semi);
}

// "expected identifier" at the cursor, naming the keyword that stands there if one does.
detail::PassedError missing_name(const ParseStream& input) {
  ParseStream probe = input.fork();
  Result<TokenTree> ident = probe.parse_ident();
  if (ident) return input.error_expected("identifier");
  return std::move(ident).pass_error();
}

//   ::a::b::{self, c as d, e::*, {f, g}}   a as _
Result<NodePtr> parse_use_tree(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  NodePtr tree = make_node(NodeKind::UseTree);
  input.eat_punct(*tree, punct::PathSep);
  while (true) {
    if (input.eat_punct(*tree, punct::Star)) return tree;
    if (input.peek_group(Delimiter::Brace)) {
      LK_TRY(
          NodePtr group,
          parse_delimited(input, NodeKind::UseGroup, [](ParseStream& inner, Node& node) -> Status {
            return parse_comma_list(inner, node, kToGroupEnd, parse_use_tree);
          }));
      tree->add(std::move(group));
      return tree;
    }
    if (!peek_path_segment(input)) return missing_name(input);
    input.add_next(*tree);
    if (input.eat_punct(*tree, punct::PathSep)) continue;
    if (input.eat_keyword(*tree, kw::As)) LK_CHECK(parse_name_or_underscore(input, *tree));
    return tree;
  }
}

//   use a::{b, c as d};
Status parse_use_rest(ParseStream& input, Node& item) {
  LK_CHECK(input.expect_keyword(item, kw::Use));
  LK_CHECK(parse_into(input, item, parse_use_tree));
  return input.expect_punct(item, punct::Semi);
}

//   m!(…);   m![…];   m!{…}   macro_rules! m { … }
Status parse_item_macro_rest(ParseStream& input, Node& item) {
  LK_TRY(NodePtr macro, parse_macro(input));
  const Node* tokens = macro->find(NodeKind::MacroTokens);
  const bool braced = tokens && tokens->token_at(0)->is_group(Delimiter::Brace);
  item.add(std::move(macro));
  if (braced) return ok();
  return input.expect_punct(item, punct::Semi);
}

// Whether a visibility holds no tokens at all; an empty `$vis` still holds its invisible group.
bool is_empty_visibility(const Node& visibility) {
  return visibility.kind == NodeKind::Visibility && visibility.children.empty();
}

bool is_inherited(const Node& visibility) {
  if (visibility.kind == NodeKind::Invisible) {
    const Node* inner = visibility.node_at(0);
    return inner && is_inherited(*inner);
  }
  return is_empty_visibility(visibility);
}

Result<NodePtr> parse_item_in(ParseStream& input, ItemContext context) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  LK_TRY(Vec<NodePtr> attributes, parse_outer_attributes(input));
  return parse_item_after_attributes_in(input, std::move(attributes), context);
}

//   ⟦struct S;⟧   — a `$i:item` fragment, with the attributes written before it.
Result<NodePtr> parse_item_group(ParseStream& input, Vec<NodePtr> attributes, ItemContext context) {
  LK_TRY(NodePtr group, parse_delimited(input, NodeKind::Invisible,
                                        [context](ParseStream& inner, Node& node) -> Status {
                                          return add_parsed(node, parse_item_in(inner, context));
                                        }));
  if (attributes.empty()) return group;
  NodePtr item = make_node(NodeKind::ItemGroup);
  for (NodePtr& attribute : attributes) item->add(std::move(attribute));
  item->add(std::move(group));
  return item;
}

using ItemRest = Status (*)(ParseStream&, Node&);

struct ItemStart {
  NodeKind kind;
  ItemRest rest;
  bool has_visibility;
};

// The kind of item at the cursor (after attributes and visibility), or nothing.
std::optional<ItemStart> classify(const ParseStream& input) {
  auto keyword = [&](Keyword word, size_t n = 0) { return input.peek_keyword(word, n); };
  if (peek_fn(input)) return ItemStart{NodeKind::ItemFn, nullptr, true};
  if (peek_foreign_mod(input))
    return ItemStart{NodeKind::ItemForeignMod, parse_foreign_mod_rest, false};
  if (keyword(kw::Extern) && keyword(kw::Crate, 1)) {
    return ItemStart{NodeKind::ItemExternCrate, parse_extern_crate_rest, true};
  }
  if (keyword(kw::Const)) return ItemStart{NodeKind::ItemConst, parse_const_rest, true};
  if (keyword(kw::Static) ||
      ((keyword(kw::Safe) || keyword(kw::Unsafe)) && keyword(kw::Static, 1))) {
    return ItemStart{NodeKind::ItemStatic, parse_static_rest, true};
  }
  if (keyword(kw::Struct)) return ItemStart{NodeKind::ItemStruct, parse_struct_rest, true};
  if (keyword(kw::Enum)) return ItemStart{NodeKind::ItemEnum, parse_enum_rest, true};
  if (keyword(kw::Union) && input.peek_ident(1)) {
    return ItemStart{NodeKind::ItemUnion, parse_union_rest, true};
  }
  if (peek_trait(input)) return ItemStart{NodeKind::ItemTrait, parse_trait_rest, true};
  if (keyword(kw::Impl) || (keyword(kw::Unsafe) && keyword(kw::Impl, 1))) {
    return ItemStart{NodeKind::ItemImpl, parse_impl_rest, false};
  }
  if (keyword(kw::Mod)) return ItemStart{NodeKind::ItemMod, parse_mod_rest, true};
  if (keyword(kw::Use)) return ItemStart{NodeKind::ItemUse, parse_use_rest, true};
  if (keyword(kw::Type)) return ItemStart{NodeKind::ItemType, parse_type_alias_rest, true};
  if (peek_macro_call(input)) return ItemStart{NodeKind::ItemMacro, parse_item_macro_rest, false};
  return std::nullopt;
}

// `default` before an associated item or an impl (specialization): rustc reads it everywhere
// and gates the feature only in code that survives `#[cfg]`.
bool peek_default(const ParseStream& input) {
  if (!input.peek_keyword(kw::Default)) return false;
  return peek_fn(input, 1) || input.peek_keyword(kw::Type, 1) || input.peek_keyword(kw::Const, 1) ||
         input.peek_keyword(kw::Impl, 1) ||
         (input.peek_keyword(kw::Unsafe, 1) && input.peek_keyword(kw::Impl, 2));
}

Result<NodePtr> parse_item_after_attributes_in(ParseStream& input, Vec<NodePtr> attributes,
                                               ItemContext context) {
  LK_TRY(NodePtr visibility, parse_visibility(input));
  if (input.peek_group(Delimiter::None) && is_empty_visibility(*visibility)) {
    return parse_item_group(input, std::move(attributes), context);
  }
  std::optional<TokenTree> default_token;
  if (peek_default(input)) default_token = input.next();
  const std::optional<ItemStart> start = classify(input);
  if (!start) return input.error_expected("item");
  NodePtr item = make_node(start->kind);
  for (NodePtr& attribute : attributes) item->add(std::move(attribute));
  if (start->has_visibility) {
    item->add(std::move(visibility));
  } else if (!is_inherited(*visibility)) {
    return Error::spanned_to(to_tokens(*visibility), "unexpected visibility");
  } else if (!is_empty_visibility(*visibility)) {
    item->add(std::move(visibility));  // an empty `$vis`: its group must print again
  }
  if (default_token) item->add(std::move(*default_token));
  if (start->kind == NodeKind::ItemFn) {
    LK_CHECK(parse_fn_rest(input, *item, context));
  } else {
    LK_CHECK(start->rest(input, *item));
  }
  return item;
}

// Whether the invisible group at the cursor begins an item: an item fragment, or a `$vis` before
// an item.
bool starts_item_in_group(const ParseStream& input) {
  ParseStream after = input.fork();
  if (Result<NodePtr> visibility = parse_visibility(after);
      visibility && input.distance_to(after) > 0) {
    return starts_item(after);
  }
  ParseStream ahead = input.fork();
  ParseStream content = ahead.enter_group();
  skip_outer_attribute_tokens(content);
  // A macro call stays out: `$e:expr` may hold one as well.
  return !content.at_end() && starts_item(content);
}

}  // namespace

Result<NodePtr> parse_abi(ParseStream& input) {
  NodePtr abi = make_node(NodeKind::Abi);
  LK_CHECK(input.expect_keyword(*abi, kw::Extern));
  if (peek_abi_literal(input, 0)) {
    LK_CHECK(add_parsed(*abi, parse_literal(input, false)));
  }
  return abi;
}

Status parse_item_head(ParseStream& input, Node& item, Keyword keyword) {
  LK_CHECK(input.expect_keyword(item, keyword));
  LK_CHECK(parse_into(input, item, parse_name));
  return parse_into(input, item, parse_generics);
}

Result<NodePtr> parse_file(const TokenVec& tokens) {
  int depth = 0;
  ParseStream input(tokens, Span::call_site(), &depth);
  NodePtr file = make_node(NodeKind::SourceFile);
  LK_CHECK(add_inner_attributes(input, *file));
  while (!input.at_end()) {
    LK_CHECK(parse_into(input, *file, parse_item));
  }
  return file;
}

//   pub struct S<T> { a: T }   impl<T> Tr for S<T> { … }   use a::{b, c as d};
Result<NodePtr> parse_item(ParseStream& input) { return parse_item_in(input, ItemContext::Module); }

Result<NodePtr> parse_item_after_attributes(ParseStream& input, Vec<NodePtr> attributes) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  return parse_item_after_attributes_in(input, std::move(attributes), ItemContext::Module);
}

// Keywords that begin an item whatever follows them; a table, not a list built at every call.
constexpr Keyword kItemKeywords[] = {kw::Struct, kw::Enum, kw::Trait, kw::Impl,
                                     kw::Mod,    kw::Use,  kw::Type};

bool starts_item(const ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return false;
  auto keyword = [&](Keyword word, size_t n = 0) { return input.peek_keyword(word, n); };
  if (input.peek_group(Delimiter::None)) return starts_item_in_group(input);
  if (keyword(kw::Pub) || peek_fn(input) || peek_foreign_mod(input)) return true;
  if (keyword(kw::Extern)) return keyword(kw::Crate, 1);
  // `const {` and `static ||` are expressions.
  if (keyword(kw::Const)) return input.peek_ident(1) || keyword(kw::Underscore, 1);
  if (keyword(kw::Static)) return input.peek_ident(1) || keyword(kw::Mut, 1);
  if ((keyword(kw::Safe) || keyword(kw::Unsafe)) && keyword(kw::Static, 1)) return true;
  if (peek_trait(input)) return true;
  if (keyword(kw::Unsafe)) return keyword(kw::Impl, 1);
  for (const Keyword& word : kItemKeywords) {
    if (keyword(word)) return true;
  }
  if (keyword(kw::Union)) return input.peek_ident(1);
  return keyword(kw::MacroRules) && input.peek_punct(punct::Bang, 1) && input.peek(2) &&
         input.peek(2)->is_ident();
}

}  // namespace lk
