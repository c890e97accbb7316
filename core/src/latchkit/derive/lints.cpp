// Lint allowances on generated items: the code is compiled under whatever levels the user's crate
// sets, Clippy's pedantic groups included, and must not add warnings of its own.
#include "latchkit/derive/generators.h"
#include "syntax/quote.h"

namespace lk {

TokenVec global_allowed_lints() {
  // `unknown_clippy_lints` keeps a Clippy that lacks one of the other `clippy::` names from
  // warning about the allowance itself.
  return quote(Span::call_site(),
               "#[allow(box_pointers)] "
               "#[allow(deprecated)] "
               "#[allow(explicit_outlives_requirements)] "
               "#[allow(single_use_lifetimes)] "
               "#[allow(unreachable_pub)] "
               "#[allow(unused_tuple_struct_fields)] "
               "#[allow(clippy::unknown_clippy_lints)] "
               "#[allow(clippy::pattern_type_mismatch)] "
               "#[allow(clippy::redundant_pub_crate)] "
               "#[allow(clippy::type_repetition_in_bounds)]");
}

// A named projection type stands outside the constant scope and so cannot inherit the scope's
// allowances; it gets the global list on itself. With only the mutable type named, `mut_lints`
// begins with that list and the other two hold just their own entries.
ProjectionLints proj_allowed_lints(const Context& context) {
  const Span cs = Span::call_site();
  const TokenVec global = global_allowed_lints();
  const TokenVec none;
  const bool is_enum = context.kind == TypeKind::Enum;
  // The order must stay mutable, shared, owned as in `ProjectionLints`: the members have one type,
  // so a swap would still compile. A field of type `&mut T` becomes `&mut (&mut T)` in the first,
  // hence `mut_mut`. The size lints concern the owned enum, whose variants hold unpinned fields by
  // value.
  return {
      quote(cs,
            "«global» #[allow(dead_code)] #[allow(clippy::mut_mut)] "
            "#[allow(clippy::missing_docs_in_private_items)]",
            {{"global", context.named(Projection::Mut) ? global : none}}),
      quote(cs,
            "«global» #[allow(dead_code)] #[allow(clippy::ref_option_ref)] "
            "#[allow(clippy::missing_docs_in_private_items)]",
            {{"global", context.named(Projection::Ref) ? global : none}}),
      quote(cs,
            "«global» #[allow(dead_code)] #[allow(clippy::missing_docs_in_private_items)] «enum»",
            {{"global", context.named(Projection::Owned) ? global : none},
             {"enum", is_enum ? quote(cs,
                                      "#[allow(variant_size_differences)] "
                                      "#[allow(clippy::large_enum_variant)]")
                              : none}}),
  };
}

}  // namespace lk
