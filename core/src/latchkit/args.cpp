// The argument grammar of `#[latchkit]`:
//   PinnedDrop, UnsafeUnpin, !Unpin, project = A, project_ref = B, project_replace (= C)?,
//   crate = path
// read from the carrier `#[pin(__private(…))]`. Checks run in a fixed order and the first failure
// is the one reported, so that a user fixing one mistake at a time meets them in a stable order.
#include "latchkit/args.h"

#include "syntax/views.h"
#include "utils/crate_path.h"
#include "utils/parenthesized.h"

namespace lk {

std::optional<Span> ProjReplace::span() const {
  if (kind == Kind::Absent) return std::nullopt;
  return argument_span;
}

const TokenTree* ProjReplace::ident() const {
  return kind == Kind::WithName && name ? &*name : nullptr;
}

namespace {

// The attribute's argument group `(…)`: a carrier written bare or with `= value` cannot carry
// arguments.
Result<const TokenTree*> argument_group(const Node& attribute) {
  const MetaView meta = AttributeView{&attribute}.meta();
  if (const TokenTree* group = meta.arguments()) return group;
  if (const TokenTree* eq = meta.eq()) return Error::at(eq->span(), "expected `(`");
  const TokenVec path_tokens = to_tokens(meta.path());
  return Error::spanned_to(path_tokens, "expected attribute arguments in parentheses: `" +
                                            to_string(path_tokens) + "(...)`");
}

//   __private(PinnedDrop, project = A)
// The argument tokens inside `__private(…)`, or nothing for any other content: an empty list, a
// lone identifier, a lone `__private`. Only a leftover token is an error.
Result<std::optional<ParseStream>> read_carrier(const TokenTree& group, int* depth) {
  ParseStream input(group.stream(), group.span_close(), depth);
  std::optional<ParseStream> content;
  if (input.peek_ident()) {
    const TokenTree ident = input.next();
    if (ident.text() == "__private") {
      if (Result<ParseStream> inner = parenthesized(input)) content = std::move(inner).value();
    }
  }
  LK_CHECK(input.expect_end());
  return content;
}

//   !Unpin   — the cursor is after `!`, which is not the last token.
Result<TokenTree> parse_unpin_keyword(ParseStream& input) {
  constexpr Keyword kUnpin{"Unpin"};
  if (!input.peek_keyword(kUnpin)) return input.error("expected `Unpin`");
  return input.next();
}

//   = Name   — after the argument name `name`; returns the value identifier.
Result<TokenTree> parse_value(ParseStream& input, const TokenTree& name, bool written_before) {
  const Str text = name.text();
  if (input.at_end()) {
    return Error::at(name.span(),
                     Text("expected `") + text + " = <identifier>`, found `" + text + "`");
  }
  if (!input.peek_punct(punct::Eq)) return input.error_expected("`=`");
  const TokenTree eq = input.next();
  if (input.at_end()) {
    return Error::between(name.span(), eq.span(),
                          Text("expected `") + text + " = <identifier>`, found `" + text + " =`");
  }
  LK_TRY(TokenTree value, input.parse_ident());
  if (written_before) {
    return Error::between(name.span(), value.span(), Text("duplicate `") + text + "` argument");
  }
  return value;
}

// What the list has said so far; the record is built from it once the whole list has been read.
struct Written {
  std::optional<Span> pinned_drop;
  std::optional<Span> unsafe_unpin;
  std::optional<Span> not_unpin;
  std::optional<Span> project_replace;
  std::optional<TokenTree> project;
  std::optional<TokenTree> project_ref;
  std::optional<TokenTree> project_replace_name;
  std::optional<TokenVec> crate_path;
};

// One argument at the cursor (not at the end).
Status parse_argument(ParseStream& input, Written& written) {
  if (input.peek_punct(punct::Bang)) {
    const TokenTree bang = input.next();
    if (input.at_end()) return Error::at(bang.span(), "expected `!Unpin`, found `!`");
    LK_TRY(TokenTree unpin, parse_unpin_keyword(input));
    if (written.not_unpin) {
      return Error::between(bang.span(), unpin.span(), "duplicate `!Unpin` argument");
    }
    written.not_unpin = join(bang.span(), unpin.span());
    return ok();
  }

  // `crate` is a keyword, which no other argument name is.
  if (input.peek_keyword(kw::Crate)) {
    const TokenTree name = input.next();
    LK_TRY(TokenVec path, parse_crate_value(input, name, written.crate_path.has_value()));
    written.crate_path = std::move(path);
    return ok();
  }

  LK_TRY(TokenTree name, input.parse_ident());
  const Str text = name.text();
  if (text == "PinnedDrop" || text == "UnsafeUnpin") {
    std::optional<Span>& slot = text == "PinnedDrop" ? written.pinned_drop : written.unsafe_unpin;
    if (slot) return Error::at(name.span(), Text("duplicate `") + text + "` argument");
    slot = name.span();
    return ok();
  }
  if (text == "project" || text == "project_ref") {
    std::optional<TokenTree>& slot = text == "project" ? written.project : written.project_ref;
    LK_TRY(TokenTree value, parse_value(input, name, slot.has_value()));
    slot = std::move(value);
    return ok();
  }
  if (text == "project_replace") {
    const bool written_before = written.project_replace.has_value();
    if (input.peek_punct(punct::Eq)) {
      LK_TRY(TokenTree value, parse_value(input, name, written_before));
      written.project_replace = join(name.span(), value.span());
      written.project_replace_name = std::move(value);
      return ok();
    }
    if (written_before) return Error::at(name.span(), "duplicate `project_replace` argument");
    written.project_replace = name.span();
    return ok();
  }
  if (text == "Replace") {
    return Error::at(name.span(),
                     "`Replace` argument was removed, use `project_replace` argument instead");
  }
  return Error::at(name.span(), Text("unexpected argument: ") + text);
}

bool same_name(const std::optional<TokenTree>& a, const std::optional<TokenTree>& b) {
  return a && b && a->text() == b->text();
}

// The checks that need the whole list: names that collide, and arguments that exclude each other.
Result<Args> finish(Written written) {
  if (written.project || written.project_ref) {
    if (same_name(written.project, written.project_ref)) {
      return Error::at(written.project_ref->span(),
                       Text("name `") + written.project_ref->text() +
                           "` is already specified by `project` argument");
    }
    if (same_name(written.project_replace_name, written.project)) {
      return Error::at(written.project_replace_name->span(),
                       Text("name `") + written.project_replace_name->text() +
                           "` is already specified by `project` argument");
    }
    if (same_name(written.project_replace_name, written.project_ref)) {
      return Error::at(written.project_replace_name->span(),
                       Text("name `") + written.project_replace_name->text() +
                           "` is already specified by `project_ref` argument");
    }
  }
  if (written.pinned_drop && written.project_replace) {
    return Error::at(*written.pinned_drop,
                     "arguments `PinnedDrop` and `project_replace` are mutually exclusive");
  }

  Args args;
  args.pinned_drop_span = written.pinned_drop;
  args.project_name = std::move(written.project);
  args.project_ref_name = std::move(written.project_ref);
  args.crate_path = std::move(written.crate_path);
  if (written.project_replace) {
    args.replace.argument_span = *written.project_replace;
    if (written.project_replace_name) {
      args.replace.kind = ProjReplace::Kind::WithName;
      args.replace.name = std::move(written.project_replace_name);
    } else {
      args.replace.kind = ProjReplace::Kind::Anonymous;
    }
  }

  if (written.unsafe_unpin && written.not_unpin) {
    return Error::at(*written.unsafe_unpin,
                     "arguments `UnsafeUnpin` and `!Unpin` are mutually exclusive");
  }
  if (written.unsafe_unpin) {
    args.unpin_policy = {UnpinPolicy::Kind::ViaUnsafeUnpin, *written.unsafe_unpin};
  } else if (written.not_unpin) {
    args.unpin_policy = {UnpinPolicy::Kind::NeverUnpin, *written.not_unpin};
  }
  return args;
}

//   PinnedDrop, project = A,   — the whole content of `__private(…)`; a trailing `,` is allowed.
Result<Args> parse_argument_list(ParseStream& input) {
  Written written;
  while (!input.at_end()) {
    LK_CHECK(parse_argument(input, written));
    if (input.at_end()) break;
    if (!input.peek_punct(punct::Comma)) return input.error_expected("`,`");
    input.skip();
  }
  return finish(std::move(written));
}

}  // namespace

Result<Args> parse_args(const AttributeList& attributes) {
  if (const Node* again = find(attributes, "latchkit")) {
    return Error::spanned_to(to_tokens(*again), "duplicate #[latchkit] attribute");
  }
  // Only the first two carriers matter: a second one is already an error.
  Vec<const Node*> carriers;
  for (const Node* attribute : attributes) {
    if (names(*attribute, "pin")) carriers.push_back(attribute);
    if (carriers.size() == 2) break;
  }
  if (carriers.empty()) {
    return Error::at(Span::call_site(), "#[latchkit] attribute has been removed");
  }

  int depth = 0;
  LK_TRY(const TokenTree* first_group, argument_group(*carriers[0]));
  LK_TRY(std::optional<ParseStream> content, read_carrier(*first_group, &depth));
  if (carriers.size() == 2) {
    LK_TRY(const TokenTree* second_group, argument_group(*carriers[1]));
    LK_CHECK(read_carrier(*second_group, &depth));
    // The carrier that holds arguments is the one `#[latchkit]` placed; the other is the stray.
    const Node& stray = content ? *carriers[1] : *carriers[0];
    return Error::spanned_to(to_tokens(stray), "duplicate #[pin] attribute");
  }
  if (!content) {
    // Only a hand-written derive without `#[latchkit]` leaves a carrier without arguments.
    return Error::at(Span::call_site(),
                     "`__LatchkitInternalDerive` is an implementation detail of #[latchkit]; "
                     "write #[latchkit] on the item instead");
  }
  return parse_argument_list(*content);
}

}  // namespace lk
