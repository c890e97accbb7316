// Rewriting code that moves away from its impl block: `Self` becomes the concrete type and `self`
// becomes `__self`, the name under which the moved code receives the receiver.
#pragma once

#include "syntax/visit_mut.h"

namespace lk {

// Walks a node and rewrites it in place:
//   ReplaceReceiver(self_ty).visit(signature);
// Nested items keep their own `Self` and `self` and are not walked, except `macro_rules!`
// definitions, whose tokens expand where they stand; macro invocations whose tokens contain `fn`
// may define items of their own and are left alone.
class ReplaceReceiver : public VisitMut {
 public:
  // `self_ty`: a TypePath such as `Foo<'a, T>`; not owned, not changed, and it must outlive the
  // visitor.
  explicit ReplaceReceiver(const Node& self_ty) : self_ty_(self_ty) {}

  void visit_type_path(Node& node) override;
  void visit_expr_path(Node& node) override;
  void visit_pat_path(Node& node) override;
  void visit_expr_struct(Node& node) override;
  void visit_pat_struct(Node& node) override;
  void visit_pat_tuple_struct(Node& node) override;
  void visit_path(Node& node) override;
  void visit_macro(Node& node) override;

  // Nested items keep their own `Self` and `self`; a local `macro_rules!` is rewritten.
  void visit_nested_item(Node& item) override;

  // A copy of the self type whose top-level tokens all carry `span`.
  NodePtr self_ty(Span span) const;
  // `Self::A` → `<Foo<T>>::A`, `Self` → `Foo::<T>`, for the path child at `path_index` of `node`
  // (a TypePath or ExprPath without a qualified self).
  void self_to_qself(Node& node, size_t path_index) const;
  // `Self::A` → `Foo::<T>::A`, for the path child at `path_index` of `node`.
  void self_to_expr_path(Node& node, size_t path_index) const;
  // The tokens of a macro invocation; true when anything changed (else `tokens` is as it was).
  bool visit_token_stream(TokenVec& tokens) const;

 private:
  void visit_qualified(Node& node);

  const Node& self_ty_;
};

// Whether the identifier `fn` appears anywhere in `tokens`, groups included: macro tokens that
// hold one may define items of their own, and are left alone (the drop-body check of the tests
// follows the same rule).
bool contains_fn(const TokenVec& tokens);

}  // namespace lk
