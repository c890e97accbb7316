// The names the constant scope declares, against the user's tokens that the derive copies into it.
// Inside the scope each of these names means the generated item, so a user's type, bound or
// parameter of that name would change meaning there: a pinned field's type would decide `Unpin`
// for a type it is not. Such an item is refused at the user's token.
#include "latchkit/derive/generated_names.h"
#include "latchkit/derive/generators.h"
#include "syntax/text.h"
#include "syntax/vec.h"
#include "syntax/views.h"

namespace lk {
namespace {

// One level of tokens as they would print, walked in order without printing them: the two
// tokens before the current one, and whether the level is a macro's arguments.
struct Level {
  const TokenTree* before = nullptr;
  const TokenTree* before2 = nullptr;
  bool in_macro = false;

  void shift(const TokenTree& t) {
    before2 = before;
    before = &t;
  }
  // A group right after `path!` holds a macro's arguments, which any output may come of.
  bool opens_macro() const {
    return in_macro || (before && before->is_punct('!') && before2 && before2->is_ident());
  }
  // Whether an identifier here can begin a path that resolves in the scope: not after `::` (a
  // later segment, or a crate of the extern prelude), `.` (a field or method) or `'` (a
  // lifetime). In a macro's arguments any identifier may become one, so every one counts there.
  bool starts_path() const {
    if (in_macro || !before) return true;
    const bool after_path_sep = before->is_punct(':') && before2 && before2->is_punct(':') &&
                                before2->spacing() == Spacing::Joint;
    return !after_path_sep && !before->is_punct('.') && !before->is_punct('\'');
  }
};

struct Scan {
  const Vec<Text>* names = nullptr;  // the names to find, or none when looking for macros only
  const TokenTree* clash = nullptr;
  bool calls_macro = false;

  bool done() const { return clash || (!names && calls_macro); }

  void token(const TokenTree& t, Level& level) {
    if (t.is_group()) {
      Level inner{nullptr, nullptr, level.opens_macro()};
      calls_macro = calls_macro || inner.in_macro;
      for (const TokenTree& u : t.stream()) {
        if (done()) return;
        token(u, inner);
      }
    } else if (names && t.is_ident() && level.starts_path()) {
      for (const Text& name : *names) {
        if (t.text() == name.view()) clash = &t;
      }
    }
    level.shift(t);
  }

  void node(const Node& n, Level& level) {
    if (!n.delimited()) {
      children(n, level);
      return;
    }
    Level inner{nullptr, nullptr, level.opens_macro()};
    calls_macro = calls_macro || inner.in_macro;
    children(n, inner);
    level.shift(n.group());
  }

  void children(const Node& n, Level& level) {
    for (const Child& c : n.children) {
      if (done()) return;
      if (c.node()) {
        node(*c.node(), level);
      } else {
        token(c.token(), level);
      }
    }
  }
};

const TokenTree* first_clash(const Node& part, const Vec<Text>& names) {
  Scan scan;
  scan.names = &names;
  Level level;
  scan.node(part, level);
  return scan.clash;
}

// What the constant scope declares for this item, in both namespaces: the names the generators
// give the items they put there.
Vec<Text> scope_names(const Context& context) {
  const TokenTree& item = *context.source.name;
  const ProjectedType& projected = context.projected;
  Vec<Text> names;
  names.push_back(Text(kRuntimeAlias));
  for (Projection which : {Projection::Mut, Projection::Ref, Projection::Owned}) {
    if (context.emits(which) && !context.named(which)) {
      names.push_back(Text(projected.name(which).text()));
    }
  }
  if (context.kind == TypeKind::Struct) names.push_back(Text(kAssertNotPacked));
  if (context.unpin_policy.kind == UnpinPolicy::Kind::Automatic) {
    names.push_back(Text(unpin_struct_name(item).text()));
    if (asserts_pinned_types(context)) names.push_back(Text(kAssertPinnedTypes));
  }
  if (!context.pinned_drop_span) names.push_back(Text(drop_guard_name(item).text()));
  return names;
}

}  // namespace

bool calls_macro(const Node& part) {
  Scan scan;
  Level level;
  scan.node(part, level);
  return scan.calls_macro;
}

Status check_scope_names(const Context& context, const DataView& item) {
  const Vec<Text> names = scope_names(context);
  const TokenTree* clash = nullptr;
  // The item's own name stands in every generated impl header.
  for (const Text& name : names) {
    if (context.source.name->text() == name.view()) clash = context.source.name;
  }
  auto check = [&](const Node* part) {
    if (part && !clash) clash = first_clash(*part, names);
  };
  check(item.generics());
  check(item.where_clause());
  auto check_fields = [&](const Node* fields) {
    if (!fields) return;
    for (const FieldView& field : fields_of(*fields)) check(field.type());
  };
  if (const Node* variants = item.variants()) {
    for (const VariantView& variant : variants_of(*variants)) check_fields(variant.fields());
  } else {
    check_fields(item.fields());
  }
  if (!clash) return ok();
  return Error::at(clash->span(), Text("`") + clash->text() +
                                      "` is a name that #[latchkit] generates for `" +
                                      context.source.name->text() + "`; rename the type");
}

}  // namespace lk
