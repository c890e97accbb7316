// The one copy of the Vec members that the headers of the token model and the syntax tree declare
// `extern template`: growth, copies and edits of the element types that most units use.
#include "syntax/node.h"
#include "syntax/text.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {

LK_VEC_DEFINE_INSTANCES(LK_VEC_COPY_MEMBERS, TokenTree)
LK_VEC_DEFINE_INSTANCES(LK_VEC_MOVE_MEMBERS, TokenVec)
LK_VEC_DEFINE_INSTANCES(LK_VEC_MOVE_MEMBERS, Text)
LK_VEC_DEFINE_INSTANCES(LK_VEC_CHILD_MEMBERS, Child)
LK_VEC_DEFINE_INSTANCES(LK_VEC_MOVE_MEMBERS, NodePtr)
LK_VEC_DEFINE_INSTANCES(LK_VEC_MOVE_MEMBERS, Node*)

}  // namespace lk
