// `#[pinned_drop]` entry: the item must be exactly one impl block (what the syntax layer's impl
// reader says about anything else is the whole answer); the block is validated, then rewritten,
// or its error goes out with the fallback implementation.
#include "pinned_drop/mod.h"

#include "pinned_drop/expand.h"
#include "pinned_drop/validate.h"
#include "syntax/parser.h"
#include "utils/crate_path.h"

namespace lk {
namespace {

//   #[attr] unsafe? impl<…> Trait for Type where … { … }
Result<NodePtr> parse_impl_block(const TokenVec& item) {
  int depth = 0;
  ParseStream input(item, Span::call_site(), &depth);
  LK_TRY(Vec<NodePtr> attributes, parse_outer_attributes(input));
  const size_t ahead = input.peek_keyword(kw::Unsafe) ? 1 : 0;
  if (!input.peek_keyword(kw::Impl, ahead)) {
    ParseStream at = input.fork();
    at.skip(ahead);
    return at.error_expected("`impl`");
  }
  LK_TRY(NodePtr block, parse_item_after_attributes(input, std::move(attributes)));
  LK_CHECK(input.expect_end());
  return block;
}

}  // namespace

TokenVec pinned_drop(const TokenVec& args, const TokenVec& item) {
  Result<NodePtr> parsed = parse_impl_block(item);
  if (!parsed) return to_compile_errors(parsed.error());
  Node& block = **parsed;
  shrink_to_fit(block);
  Result<std::optional<TokenVec>> krate = check_arguments(args);
  ImplView parts(block);
  Status valid = krate ? validate_impl(parts) : Status(std::move(krate).pass_error());
  if (!valid) {
    TokenVec out = to_compile_errors(valid.error());
    // The type still implements the trait, so that its generated `Drop` resolves and the user
    // sees this error alone; through the path given, when one was read before another argument
    // went wrong.
    if (parts.self_ty && self_type_path(*parts.self_ty)) {
      const Result<CrateArgument> crate = find_crate_argument(args, /*others_allowed=*/false);
      extend(out, fallback_impl(parts, crate ? crate->path : std::nullopt));
    }
    return out;
  }
  expand_impl(parts, *krate);
  append_attribute(parts, "#[allow(unused_qualifications)]");
  return into_tokens(std::move(parsed).value());
}

}  // namespace lk
