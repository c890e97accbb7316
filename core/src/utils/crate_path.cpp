// The `crate = path` argument, read where either attribute reads its arguments.
#include "utils/crate_path.h"

#include <utility>

#include "syntax/parser.h"
#include "syntax/quote.h"

namespace lk {
namespace {

// The tokens of a path read from the user, with invisible groups (a `$p:path` or `$i:ident`
// fragment) replaced by their content: rustc would not continue a path fragment with `::`.
void spell_out(const TokenVec& tokens, TokenVec& out) {
  for (const TokenTree& token : tokens) {
    if (token.is_group() && token.delimiter() == Delimiter::None) {
      spell_out(token.stream(), out);
    } else {
      out.push_back(token);
    }
  }
}

}  // namespace

Result<TokenVec> parse_crate_value(ParseStream& input, const TokenTree& name, bool written_before) {
  if (input.at_end()) return Error::at(name.span(), "expected `crate = <path>`, found `crate`");
  if (!input.peek_punct(punct::Eq)) return input.error_expected("`=`");
  const TokenTree eq = input.next();
  if (input.at_end()) {
    return Error::between(name.span(), eq.span(), "expected `crate = <path>`, found `crate =`");
  }
  LK_TRY(NodePtr path, parse_path(input, PathStyle::Mod));
  TokenVec tokens;
  spell_out(to_tokens(*path), tokens);
  if (written_before) {
    return Error::between(name.span(), tokens.back().span(), "duplicate `crate` argument");
  }
  return tokens;
}

Result<CrateArgument> find_crate_argument(const TokenVec& args, bool others_allowed) {
  CrateArgument found;
  size_t start = 0;
  while (start < args.size()) {
    size_t end = start;
    while (end < args.size() && !args[end].is_punct(',')) ++end;
    const TokenTree& first = args[start];
    if (first.is_ident("crate") && !first.is_raw()) {
      const TokenVec argument(args.begin() + start + 1, args.begin() + end);
      int depth = 0;
      ParseStream input(argument, end < args.size() ? args[end].span() : Span::call_site(), &depth);
      LK_TRY(TokenVec path, parse_crate_value(input, first, found.path.has_value()));
      if (!input.at_end()) return input.error_expected("`,`");
      if (!found.path) found.path = std::move(path);
    } else if (!others_allowed) {
      found.other_at = start;
      return found;
    }
    start = end + 1;
  }
  found.other_at = args.size();
  return found;
}

TokenVec runtime_path(const std::optional<TokenVec>& path, Span span) {
  return path ? *path : quote(span, "::latchkit");
}

}  // namespace lk
