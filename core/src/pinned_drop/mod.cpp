// `#[pinned_drop]` entry: the item must be exactly one impl block; what the syntax layer's impl
// reader says about anything else is the whole answer.
#include "pinned_drop/mod.h"

#include "syntax/parser.h"

namespace lk {
namespace {

//   #[attr] unsafe? impl<…> Trait for Type where … { … }
Result<NodePtr> parse_impl_block(const TokenVec& item) {
  int depth = 0;
  ParseStream input(item, Span::call_site(), &depth);
  Node holder(NodeKind::SourceFile);
  LK_CHECK(parse_outer_attributes(input, holder));
  const size_t ahead = input.peek_keyword("unsafe") ? 1 : 0;
  if (!input.peek_keyword("impl", ahead)) {
    ParseStream at = input.fork();
    at.skip(ahead);
    return at.error_expected("`impl`");
  }
  std::vector<NodePtr> attributes;
  for (Child& c : holder.children) attributes.push_back(std::move(c.node));
  LK_TRY(NodePtr block, parse_item_after_attributes(input, std::move(attributes)));
  LK_CHECK(input.expect_end());
  return block;
}

}  // namespace

// The rewrite into the companion trait's unsafe `drop` is not in place yet: a block that reads
// as an impl block passes through as it was written.
TokenVec pinned_drop(const TokenVec& /*args*/, const TokenVec& item) {
  Result<NodePtr> block = parse_impl_block(item);
  if (!block) return to_compile_errors(block.error());
  return to_tokens(**block);
}

}  // namespace lk
