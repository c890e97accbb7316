// The drop-body check: the expansion's inner function against the body it came from.
#include "testing/drop_body_check.h"

#include <string_view>

#include "pinned_drop/mod.h"
#include "syntax/parser.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/visit_mut.h"
#include "utils/replace_receiver.h"

namespace lk {
namespace {

// Appended rather than `"`" + text + "`"`: GCC 12 at -O2 takes the insertion at the front of the
// string for a copy that may overlap itself (a -Wrestrict false positive).
std::string show(const TokenTree& t) {
  std::string out = "`";
  out += std::string(to_string(t));
  out += '`';
  return out;
}

// A group is never the same leaf, even beside an identical group, so callers must compare groups
// themselves. Spans and spacing are not looked at here, which leaves each caller to decide how
// strict to be. Rawness counts, so `r#type` does not pass for `type`.
bool same_leaf(const TokenTree& got, const TokenTree& want) {
  if (got.kind() != want.kind() || got.is_group()) return false;
  return got.is_punct() ? got.punct_char() == want.punct_char()
                        : got.text() == want.text() && got.is_raw() == want.is_raw();
}

// Recurses into groups, whose delimiters must agree; spans are ignored as well as spacing. The
// sizes are compared first, so `want[i]` is in range for each `i` of `got`.
bool same_ignoring_spacing(const TokenVec& got, const TokenVec& want) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].is_group()) {
      if (!want[i].is_group() || got[i].delimiter() != want[i].delimiter() ||
          !same_ignoring_spacing(got[i].stream(), want[i].stream())) {
        return false;
      }
    } else if (!same_leaf(got[i], want[i])) {
      return false;
    }
  }
  return true;
}

// How many tokens of `got` from `j` on are the self type in one of its three forms, every token at
// `span` but the `::` of the turbofish, which is the call site's; 0 when none matches.
size_t self_type_at(const TokenVec& got, size_t j, Span span) {
  // The forms take 6, 6 and 4 tokens, since `::` is two puncts. The first starts with `<` and the
  // other two part at their second token, `:` against `<`, so at most one can match at a place and
  // their order does not matter.
  static const TokenVec kForms[] = {
      quote(Span::call_site(), "<__Probe<__T>>"),
      quote(Span::call_site(), "__Probe::<__T>"),
      quote(Span::call_site(), "__Probe<__T>"),
  };
  for (const TokenVec& form : kForms) {
    // `j` must not be past the end of `got`, or this unsigned difference would wrap; `streams` has
    // checked `j` before it calls.
    if (got.size() - j < form.size()) continue;
    bool matches = true;
    for (size_t k = 0; k < form.size() && matches; ++k) {
      const TokenTree& t = got[j + k];
      const bool turbofish = form[k].is_punct(':');
      // The first `:` of `::` must be joint, or rustc reads two colons.
      const bool first_colon = turbofish && k + 1 < form.size() && form[k + 1].is_punct(':');
      matches = same_leaf(t, form[k]) && t.span() == (turbofish ? Span::call_site() : span) &&
                (!first_colon || t.spacing() == Spacing::Joint);
    }
    if (matches) return form.size();
  }
  return 0;
}

// Counts and faults go through the reference straight into the caller's result. Where an attempt
// may have to be taken back, `streams` hands in a copy instead.
struct Comparison {
  DropBodyCheck& result;

  // Keeps the first message and drops later ones. It returns false in either case, so that `return
  // fail(...)` ends a comparison in one step.
  bool fail(std::string message) {
    if (result.fault.empty()) result.fault = std::move(message);
    return false;
  }

  // `i` walks the user's tokens and `j` the rewritten ones; they drift apart because one `Self`
  // becomes 4 or 6 tokens. A `self` or `Self` left as it stood is accepted here as an equal token,
  // since nested items and some macros keep theirs; `Leftovers` finds those that should have gone.
  bool streams(const TokenVec& original, const TokenVec& got) {
    size_t i = 0, j = 0;
    while (i < original.size()) {
      const TokenTree& o = original[i];
      if (j >= got.size()) return fail("the rewrite lost " + show(o) + " and what follows");
      const TokenTree& g = got[j];
      if (o.is_group()) {
        // A fragment's invisible group may come out spelled as parentheses (utils/fragments.h),
        // or opened, where a path fragment starting with `Self` was rewritten.
        const bool same_delimiter = g.is_group() && g.delimiter() == o.delimiter();
        const bool spelled = o.delimiter() == Delimiter::None && g.is_group(Delimiter::Parenthesis);
        if (same_delimiter || spelled) {
          if (same_delimiter && (g.span() != o.span() || g.span_open() != o.span_open() ||
                                 g.span_close() != o.span_close())) {
            return fail("the group " + show(o) + " lost its spans");
          }
          // The contents are compared on a copy, which starts from the counts so far. On success
          // it replaces `result`; on failure its counts vanish with it, so an invisible group can
          // be tried again, opened, without counting a token twice.
          DropBodyCheck trial = result;
          Comparison inner{trial};
          if (inner.streams(o.stream(), g.stream())) {
            result = trial;
            ++i, ++j;
            continue;
          }
          if (o.delimiter() != Delimiter::None) {
            result.fault = trial.fault;
            return false;
          }
        }
        if (o.delimiter() == Delimiter::None) {
          // The group's content is put in front of the rest of the original, so an invisible group
          // around `Self::A` followed by `;` is compared as `Self::A;`. The recursive call covers
          // all that remains of both streams, so its answer is the answer for this level.
          TokenVec opened = o.stream();
          opened.insert(opened.end(), original.begin() + static_cast<ptrdiff_t>(i) + 1,
                        original.end());
          return streams(opened, TokenVec(got.begin() + static_cast<ptrdiff_t>(j), got.end()));
        }
        return fail("the group " + show(o) + " became " + show(g));
      }
      if (o.is_ident("self") && g.is_ident("__self") && g.span() == o.span()) {
        ++result.receivers;
        ++i, ++j;
        continue;
      }
      if (o.is_ident("Self") && !(g == o)) {
        const size_t length = self_type_at(got, j, o.span());
        if (length == 0) return fail("`Self` became " + show(g));
        ++result.self_types;
        ++i, j += length;
        // A `::` after `Self` in an expression path is made anew, at the call site.
        if (i + 1 < original.size() && original[i].is_punct(':') && original[i + 1].is_punct(':') &&
            j + 1 < got.size() && got[j].is_punct(':') && got[j + 1].is_punct(':') &&
            got[j].spacing() == Spacing::Joint && got[j].span() == Span::call_site() &&
            got[j + 1].span() == Span::call_site()) {
          i += 2, j += 2;
        }
        continue;
      }
      if (!(g == o)) return fail("the rewrite changed " + show(o) + " into " + show(g));
      ++i, ++j;
    }
    if (j != got.size()) return fail("the rewrite added " + show(got[j]));
    return true;
  }
};

// Goes into a group before it moves on, so `fault` names the first find in reading order. It
// writes over `fault`, so the caller asks only while that is empty.
bool scan_macro_tokens(const TokenVec& tokens, std::string& fault) {
  for (const TokenTree& t : tokens) {
    if (t.is_group() && !scan_macro_tokens(t.stream(), fault)) return false;
    if (t.is_ident("self") || t.is_ident("Self")) {
      fault = show(t) + " left in macro tokens";
      return false;
    }
  }
  return true;
}

// `self` and plain `Self` left where the rewrite should have reached.
class Leftovers : public VisitMut {
 public:
  std::string fault;

  // Returning without a walk leaves a nested item unread. A `macro_rules!` definition goes on to
  // `visit_macro`, so one that contains `fn` is let off just as an invocation is.
  void visit_nested_item(Node& item) override {
    if (item.kind != NodeKind::ItemMacro) return;
    Node* macro = item.find(NodeKind::Macro);
    const Node* path = macro ? macro->find(NodeKind::Path) : nullptr;
    if (path && to_string(to_tokens(*path)) == "macro_rules") visit_macro(*macro);
  }
  void visit_attribute(Node&) override {}
  void visit_macro(Node& macro) override {
    const Node* body = macro.find(NodeKind::MacroTokens);
    const TokenTree* group = body ? body->token_at(0) : nullptr;
    if (!group || !group->is_group() || contains_fn(group->stream())) return;
    if (fault.empty()) scan_macro_tokens(group->stream(), fault);
  }
  // `self` counts only as a whole path, because `self::x` names a module and stays. `Self` counts
  // at the head of longer paths too, as in `Self::A`.
  void visit_path(Node& path) override {
    const lk::Vec<Node*> segments = path.find_all(NodeKind::PathSegment);
    const Node* first = path.node_at(0);
    if (fault.empty() && first && first->kind == NodeKind::PathSegment && first->token_at(0)) {
      const TokenTree& ident = *first->token_at(0);
      const Node* args = first->find(NodeKind::GenericArgs);
      bool plain = first->children.size() == 1;
      if (args && first->children.size() == 2) {
        plain = true;
        // Arguments made of tokens alone, with no node among them, count as no arguments.
        for (const Child& c : args->children) plain = plain && c.is_token();
      }
      if (segments.size() == 1 && ident.is_ident("self")) fault = "a `self` path left";
      if (plain && ident.is_ident("Self")) fault = "a path starting with `Self` left";
    }
    // Paths can sit inside the generic arguments of this one and are reached through this walk.
    walk(path);
  }
};

// Null in gives null out, so a chain of lookups needs only one test at its end.
Node* first_of(Node* node, NodeKind kind) { return node ? node->find(kind) : nullptr; }

}  // namespace

DropBodyCheck check_drop_body(const TokenTree& body) {
  DropBodyCheck result;
  const TokenVec item =
      quote(Span::call_site(),
            "impl<__T> PinnedDrop for __Probe<__T> { fn drop(self: Pin<&mut Self>) «body» }",
            {{"body", body}});
  const TokenVec out = pinned_drop({}, item);
  // A leading `::`, one name and another `::` fill indices 0 to 4, so index 5 is where
  // `compile_error` stands in a path of that shape. The result goes back with `expanded` false and
  // no fault: a refusal is not a fault of the rewrite.
  if (out.size() > 5 && out[5].is_ident("compile_error")) return result;
  result.expanded = true;
  Result<NodePtr> block = parse_all(out, parse_item);
  if (!block) {
    result.fault = "the expansion does not read back: " + block.error().text();
    return result;
  }
  Node* method = first_of(first_of(block->get(), NodeKind::ImplItems), NodeKind::ItemFn);
  Node* outer_body = first_of(method, NodeKind::Block);
  Node* inner = first_of(first_of(outer_body, NodeKind::StmtItem), NodeKind::ItemFn);
  Node* signature = first_of(inner, NodeKind::Signature);
  Node* inner_body = first_of(inner, NodeKind::Block);
  if (!signature || !inner_body) {
    result.fault = "no inner function in " + to_string(out);
    return result;
  }
  if (!same_ignoring_spacing(
          to_tokens(*signature),
          quote(Span::call_site(), "fn __drop_inner<__T>(__self: Pin<&mut __Probe<__T>>)"))) {
    result.fault = "inner signature " + to_string(to_tokens(*signature));
    return result;
  }

  const TokenVec printed = to_tokens(*inner_body);
  TokenVec got = printed.front().stream();
  size_t at = 0;
  // The bound keeps four tokens in reach: `fn`, the name, the parentheses and the braces. When the
  // pair is not found, or there are fewer than four tokens, `at + 3` reaches the end and the next
  // test reports it.
  while (at + 3 < got.size() && !(got[at].is_ident("fn") && got[at + 1].is_ident("__drop_inner")))
    ++at;
  if (at + 3 >= got.size() || !got[at + 2].is_group(Delimiter::Parenthesis) ||
      !got[at + 3].is_group(Delimiter::Brace)) {
    result.fault = "no `fn __drop_inner() {}` in the inner body";
    return result;
  }
  got.erase(got.begin() + static_cast<ptrdiff_t>(at), got.begin() + static_cast<ptrdiff_t>(at) + 4);
  Comparison compare{result};
  // The return value is dropped on purpose: the comparison still runs and fills in the counts,
  // while `fail` keeps this message ahead of later ones.
  if (printed.front().span() != body.span()) compare.fail("the body's braces lost their spans");
  if (!compare.streams(body.stream(), got)) return result;

  Leftovers leftovers;
  // Walks the parsed body rather than `got`, because only the tree tells paths, macros and nested
  // items apart.
  leftovers.visit(*inner_body);
  if (result.fault.empty()) result.fault = leftovers.fault;
  return result;
}

}  // namespace lk
