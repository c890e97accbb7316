// The names the constant scope declares, against the user's tokens that the derive copies into it.
// Inside the scope each of these names means the generated item, so a user's type, bound or
// parameter of that name would change meaning there: a pinned field's type would decide `Unpin`
// for a type it is not. Such an item is refused at the user's token.
#include "latchkit/derive/generators.h"
#include "syntax/text.h"
#include "syntax/vec.h"
#include "syntax/views.h"

namespace lk {
namespace {

bool is_path_sep_before(const TokenVec& tokens, size_t i) {
  return i >= 2 && tokens[i - 1].is_punct(':') && tokens[i - 2].is_punct(':') &&
         tokens[i - 2].spacing() == Spacing::Joint;
}

// Whether the identifier at `i` can begin a path that resolves in the scope: not after `::` (a
// later segment, or a crate of the extern prelude), `.` (a field or method) or `'` (a lifetime).
// In a macro's arguments any identifier may become one, so every one counts there.
bool starts_path(const TokenVec& tokens, size_t i, bool in_macro) {
  if (in_macro || i == 0) return true;
  const TokenTree& before = tokens[i - 1];
  return !is_path_sep_before(tokens, i) && !before.is_punct('.') && !before.is_punct('\'');
}

bool is_macro_arguments(const TokenVec& tokens, size_t i) {
  return i >= 2 && tokens[i - 1].is_punct('!') && tokens[i - 2].is_ident();
}

const TokenTree* first_clash(const TokenVec& tokens, const Vec<Text>& names, bool in_macro) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (t.is_group()) {
      const bool inner_macro = in_macro || is_macro_arguments(tokens, i);
      if (const TokenTree* clash = first_clash(t.stream(), names, inner_macro)) return clash;
    } else if (t.is_ident() && starts_path(tokens, i, in_macro)) {
      for (const Text& name : names) {
        if (t.text() == name.view()) return &t;
      }
    }
  }
  return nullptr;
}

// What the constant scope declares for this item, in both namespaces.
Vec<Text> scope_names(const Context& context) {
  const Str item = context.source.name->text();
  Vec<Text> names;
  names.push_back(Text("_latchkit"));
  if (context.kind == TypeKind::Struct) {
    if (!context.project_named) names.push_back(Text(context.projected.mut_name.text()));
    if (!context.project_ref_named) names.push_back(Text(context.projected.ref_name.text()));
    if (context.replace.kind == ProjReplace::Kind::Anonymous) {
      names.push_back(Text(context.projected.owned_name.text()));
    }
    names.push_back(Text("__assert_not_repr_packed"));
  }
  if (context.unpin_policy.kind == UnpinPolicy::Kind::Automatic) {
    names.push_back(Text("__") + item);
    for (const PinnedField& field : context.pinned_fields) {
      if (calls_macro(to_tokens(*field.type))) {
        names.push_back(Text("__assert_pinned_types"));
        break;
      }
    }
  }
  if (!context.pinned_drop_span) names.push_back(Text(item) + "MustNotImplDrop");
  return names;
}

}  // namespace

bool calls_macro(const TokenVec& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].is_group() &&
        (is_macro_arguments(tokens, i) || calls_macro(tokens[i].stream()))) {
      return true;
    }
  }
  return false;
}

Status check_scope_names(const Context& context, const DataView& item) {
  const Vec<Text> names = scope_names(context);
  auto refuse = [&context](const TokenTree& clash) -> Status {
    return Error::at(clash.span(), Text("`") + clash.text() +
                                       "` is a name that #[latchkit] generates for `" +
                                       context.source.name->text() + "`; rename the type");
  };
  // The item's own name stands in every generated impl header.
  const TokenVec name{*context.source.name};
  if (const TokenTree* clash = first_clash(name, names, false)) return refuse(*clash);

  Vec<const Node*> parts{item.generics(), item.where_clause()};
  auto add_fields = [&parts](const Node* fields) {
    if (!fields) return;
    for (const FieldView& field : fields_of(*fields)) parts.push_back(field.type());
  };
  if (const Node* variants = item.variants()) {
    for (const VariantView& variant : variants_of(*variants)) add_fields(variant.fields());
  } else {
    add_fields(item.fields());
  }
  TokenVec tokens;
  for (const Node* part : parts) {
    if (!part) continue;
    // Each part on its own, so that its first token is never read as following the last of
    // the one before.
    tokens.clear();
    print(*part, tokens);
    if (const TokenTree* clash = first_clash(tokens, names, false)) return refuse(*clash);
  }
  return ok();
}

}  // namespace lk
