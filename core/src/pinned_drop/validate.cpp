// Validation of `#[pinned_drop]` blocks: the arguments, the impl header, its items and the one
// method's signature, in that order; the first failure is the only error.
#include "pinned_drop/validate.h"

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/attributes.h"
#include "utils/crate_path.h"

namespace lk {
namespace {

constexpr const char* kOnlyForPinnedDrop =
    "#[pinned_drop] may only be used on implementation for the `PinnedDrop` trait";
constexpr const char* kReceiver = "method `drop` must take an argument `self: Pin<&mut Self>`";

// `(T)` is the type `T`, and so is a `$t:ty` holding it.
const Node* through_parens(const Node* type) {
  type = through_fragments(type);
  while (type && type->kind == NodeKind::TypeParen) type = through_fragments(type->node_at(0));
  return type;
}

// The text of a name as the user wrote it, `r#` included.
Text written_name(const TokenTree& ident) {
  return ident.is_raw() ? Text("r#") + ident.text() : Text(ident.text());
}

const TokenTree* item_name_token(const Node& item) {
  const Node* name = item.find(NodeKind::Name);
  return name ? name->token_at(0) : nullptr;
}

// `const _: u8 = 0;` has no Name: the `_` after `const` stands for it.
Text const_name(const Node& item) {
  if (const TokenTree* name = item_name_token(item)) return written_name(*name);
  for (size_t i = 0; i + 1 < item.children.size(); ++i) {
    const TokenTree* t = item.token_at(i);
    if (t && t->is_ident("const") && item.token_at(i + 1)) return item.token_at(i + 1)->text();
  }
  return "_";
}

Vec<const Node*> fn_parameters(const Node& fn_args) {
  Vec<const Node*> out;
  for (const Child& c : fn_args.children) {
    if (c.node()) out.push_back(c.node());
  }
  return out;
}

// The written type of `self: «type»`, or nullptr for `self`, `&self` and `&mut self`.
const Node* receiver_type(const Node& receiver) {
  bool after_colon = false;
  for (const Child& c : receiver.children) {
    if (c.is_token() && c.token().is_punct(':')) after_colon = true;
    if (after_colon && c.node()) return c.node();
  }
  return nullptr;
}

// `Pin<&mut Self>`, `Pin<&'a mut Self>`, under any path ending in `Pin`.
bool is_pinned_self(const Node& type) {
  const Node* pin = through_parens(&type);
  const Node* path = pin ? get_ty_path(*pin) : nullptr;
  if (!path) return false;
  const Vec<Node*> segments = path->find_all(NodeKind::PathSegment);
  if (segments.empty() || !segments.back()->token_at(0) ||
      !segments.back()->token_at(0)->is_name("Pin")) {
    return false;
  }
  const Node* args = segments.back()->find(NodeKind::GenericArgs);
  if (!args) return false;
  Vec<const Node*> list;
  for (const Child& c : args->children) {
    if (c.node()) list.push_back(c.node());
  }
  if (list.size() != 1 || list[0]->kind != NodeKind::GenericArgType) return false;
  const Node* reference = through_parens(list[0]->node_at(0));
  if (!reference || reference->kind != NodeKind::TypeReference ||
      !reference->find_keyword(kw::Mut)) {
    return false;
  }
  const Node* referent = nullptr;
  for (const Child& c : reference->children) {
    if (c.node() && c.node()->kind != NodeKind::Lifetime) referent = c.node();
  }
  referent = through_parens(referent);
  const Node* self_path = referent ? get_ty_path(*referent) : nullptr;
  return self_path && is_ident_path(*self_path, "Self");
}

bool is_accepted_receiver(const Node& param) {
  if (param.kind != NodeKind::Receiver || param.find_punct('&')) return false;
  const Node* type = receiver_type(param);
  return type && is_pinned_self(*type);
}

// The tokens of the `target_feature` that a meta item is or that a `cfg_attr` in it may turn
// into, or none. A list that does not read is left to rustc, which refuses it.
TokenVec target_feature_in(const Node& meta) {
  const MetaView view{&meta};
  if (view.names("target_feature")) return to_tokens(view.content());
  const TokenTree* arguments = view.arguments();
  if (!view.names("cfg_attr") || !arguments || !arguments->is_group(Delimiter::Parenthesis)) {
    return {};
  }
  Result<NodePtr> list = parse_meta_list(*arguments);
  if (!list.ok()) return {};
  bool predicate = true;
  for (const Child& c : list.value()->children) {
    if (!c.node()) continue;
    if (!predicate) {
      TokenVec found = target_feature_in(*c.node());
      if (!found.empty()) return found;
    }
    predicate = false;
  }
  return {};
}

// The user's `drop` is a safe method, but the rewrite makes it the companion trait's unsafe one,
// which the generated `Drop` calls without knowing of any target feature: on a processor without
// the feature, safe code would run instructions it does not have. rustc refuses the attribute on
// every safe trait method, and so does `#[pinned_drop]`.
Status check_no_target_feature(const Node& slot, const Node& item) {
  for (const Node* owner : {&slot, &item}) {
    for (const Node* attribute : attributes_of(*owner)) {
      const AttributeView view{attribute};
      TokenVec found = target_feature_in(*view.meta().node);
      if (found.empty()) continue;
      // The whole attribute, as rustc shows it; inside a `cfg_attr`, the item that names it.
      return Error::spanned_to(view.names("target_feature") ? to_tokens(*attribute) : found,
                               "`#[target_feature(..)]` cannot be applied to safe trait method");
    }
  }
  return ok();
}

Status validate_item(Node& slot, size_t position) {
  const Node& item = *associated_item(&slot);
  switch (item.kind) {
    case NodeKind::ItemConst:
      return Error::spanned_to(to_tokens(slot), "const `" + const_name(item) +
                                                    "` is not a member of trait `PinnedDrop`");
    case NodeKind::ItemType: {
      const TokenTree* name = item_name_token(item);
      return Error::spanned_to(to_tokens(slot), "type `" + (name ? written_name(*name) : "") +
                                                    "` is not a member of trait `PinnedDrop`");
    }
    case NodeKind::ItemFn:
      if (fn_body(item)) {
        const Node* signature = item.find(NodeKind::Signature);
        if (!signature) internal_error("a function item without a signature");
        LK_CHECK(validate_sig(*signature));
        LK_CHECK(check_no_target_feature(slot, item));
        if (position > 0) {
          return Error::spanned_to(to_tokens(slot), "duplicate definitions with name `drop`");
        }
        return ok();
      }
      break;
    default:
      break;
  }
  // Macro invocations and bodiless functions: nothing the rewrite could turn into `drop`.
  return Error::spanned_to(to_tokens(slot),
                           "unsupported item in a #[pinned_drop] impl: expected only "
                           "`fn drop(self: Pin<&mut Self>) { ... }`");
}

}  // namespace

Node* associated_item(Node* slot) {
  Node* item = through_fragments(slot);
  return item ? item : slot;
}

Node* fn_body(const Node& fn) {
  for (const Child& c : fn.children) {
    Node* node = through_fragments(c.node());
    if (node && node->kind == NodeKind::Block) return node;
  }
  return nullptr;
}

const Node* get_ty_path(const Node& type) {
  const Node* ty = through_fragments(&type);
  if (!ty || ty->kind != NodeKind::TypePath || ty->find(NodeKind::QSelf)) return nullptr;
  const Node* path = through_fragments(ty->node_at(0));
  return path && path->kind == NodeKind::Path ? path : nullptr;
}

const Node* self_type_path(const Node& self_ty) {
  const Node* ty = through_fragments(&self_ty);
  return ty && ty->kind == NodeKind::TypePath ? ty : nullptr;
}

Result<std::optional<TokenVec>> check_arguments(const TokenVec& args) {
  LK_TRY(CrateArgument crate, find_crate_argument(args, /*others_allowed=*/false));
  if (crate.other_at == args.size()) return std::move(crate.path);
  const TokenVec rest(args.begin() + crate.other_at, args.end());
  return Error::spanned_to(rest, "unexpected argument: `" + to_string(rest) + "`");
}

Status validate_impl(const ImplView& parts) {
  const Node& block = *parts.block;
  if (const Node* duplicate = find(attributes_of(block), "pinned_drop")) {
    return Error::spanned_to(to_tokens(*duplicate), "duplicate #[pinned_drop] attribute");
  }
  if (!parts.self_ty || !parts.items) internal_error("an impl block without a self type or body");
  if (!parts.trait_path) return Error::spanned_to(to_tokens(*parts.self_ty), kOnlyForPinnedDrop);
  if (!is_ident_path(*parts.trait_path, "PinnedDrop")) {
    return Error::spanned_to(to_tokens(*parts.trait_path), kOnlyForPinnedDrop);
  }
  if (parts.is_unsafe) {
    return Error::at(parts.unsafe_span, "implementing the trait `PinnedDrop` is not unsafe");
  }
  Vec<Node*> items;
  for (const Child& c : parts.items->children) {
    if (c.node() && c.node()->kind != NodeKind::Attribute) items.push_back(c.node());
  }
  if (items.empty()) {
    return Error::spanned_to(to_tokens(block), "not all trait items implemented, missing: `drop`");
  }
  if (!self_type_path(*parts.self_ty)) {
    return Error::spanned_to(to_tokens(*parts.self_ty),
                             "implementing the trait `PinnedDrop` on this type is unsupported");
  }
  for (size_t i = 0; i < items.size(); ++i) LK_CHECK(validate_item(*items[i], i));
  return ok();
}

Status validate_sig(const Node& signature) {
  const TokenTree* name = item_name_token(signature);
  if (!name) internal_error("a signature without a name");
  if (!name->is_name("drop")) {
    return Error::spanned_to(
        *name, "method `" + written_name(*name) + "` is not a member of trait `PinnedDrop`");
  }
  if (const Node* output = signature.find(NodeKind::ReturnType)) {
    const Node* type = nullptr;
    for (const Child& c : output->children) {
      if (c.node()) type = c.node();
    }
    if (!type) internal_error("a return type without a type");
    const bool unit = type->kind == NodeKind::TypeTuple && type->children.empty();
    if (!unit)
      return Error::spanned_to(to_tokens(*type), "method `drop` must return the unit type");
  }
  const Node* fn_args = signature.find(NodeKind::FnArgs);
  if (!fn_args) internal_error("a signature without parameters");
  const Vec<const Node*> params = fn_parameters(*fn_args);
  if (params.empty()) return Error::at(fn_args->group().span(), kReceiver);
  if (params.size() > 1) {
    return Error::between(first_span(*params.front()), last_span(*params.back()), kReceiver);
  }
  if (!is_accepted_receiver(*params.front())) {
    return Error::spanned_to(to_tokens(*params.front()), kReceiver);
  }
  if (const TokenTree* unsafe_token = signature.find_keyword(kw::Unsafe)) {
    return Error::spanned_to(*unsafe_token, "implementing the method `drop` is not unsafe");
  }
  return ok();
}

}  // namespace lk
