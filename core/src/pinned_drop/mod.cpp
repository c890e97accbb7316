// `#[pinned_drop]` entry: the item must be exactly one impl block (what the syntax layer's impl
// reader says about anything else is the whole answer); the block is validated, then rewritten,
// or its error goes out with the fallback implementation.
#include "pinned_drop/mod.h"

#include "pinned_drop/expand.h"
#include "pinned_drop/validate.h"
#include "syntax/parser.h"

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
  Status valid = check_arguments(args);
  if (valid) valid = validate_impl(block);
  if (!valid) {
    TokenVec out = to_compile_errors(valid.error());
    // The type still implements the trait, so that its generated `Drop` resolves and the user
    // sees this error alone.
    const ImplParts parts = impl_parts(block);
    if (parts.self_ty && self_type_path(*parts.self_ty)) extend(out, fallback_impl(block));
    return out;
  }
  expand_impl(block);
  append_attribute(block, "#[allow(unused_qualifications)]");
  return into_tokens(std::move(parsed).value());
}

}  // namespace lk
