// Functions as items: signatures with their qualifiers, parameters (receivers, patterns, C
// variadics, the unnamed parameters of edition 2015 trait methods) and bodies.
#include <utility>

#include "syntax/grammar.h"
#include "syntax/item_grammar.h"
#include "syntax/parser.h"

namespace lk {
namespace {

// `&'a mut self`, `mut self`, `self` at the cursor (attributes already read), not `self::T`.
bool peek_receiver(const ParseStream& input) {
  size_t n = 0;
  if (input.peek_punct(punct::And)) {
    n = 1;
    n += input.lifetime_width(n);
  }
  if (input.peek_keyword(kw::Mut, n)) ++n;
  return input.peek_keyword(kw::SelfValue, n) && !input.peek_punct(punct::PathSep, n + 1);
}

//   &'a mut self   mut self: Box<Self>
Status parse_receiver_rest(ParseStream& input, Node& receiver) {
  if (input.eat_punct(receiver, punct::And) && input.peek_lifetime()) {
    LK_CHECK(parse_into(input, receiver, parse_lifetime));
  }
  input.eat_keyword(receiver, kw::Mut);
  LK_CHECK(input.expect_keyword(receiver, kw::SelfValue));
  if (input.eat_punct(receiver, punct::Colon)) {
    LK_CHECK(parse_into(input, receiver, parse_type));
  }
  return ok();
}

// `...` at the cursor: `param` is then a Variadic, which ends there.
bool eat_variadic(ParseStream& input, Node& param) {
  if (!input.eat_punct(param, punct::DotDotDot)) return false;
  param.kind = NodeKind::Variadic;
  return true;
}

// One parameter: a receiver (first only), `pat: Type`, `...` or `pat: ...` (extern blocks), or
// a bare type (trait methods of edition 2015).
Result<NodePtr> parse_fn_param(ParseStream& input, bool first, ItemContext context) {
  NodePtr param = make_node(NodeKind::FnArg);
  LK_CHECK(add_outer_attributes(input, *param));
  if (first && peek_receiver(input)) {
    param->kind = NodeKind::Receiver;
    LK_CHECK(parse_receiver_rest(input, *param));
    return param;
  }
  if (eat_variadic(input, *param)) return param;
  NodePtr pat;
  if (context == ItemContext::Trait) {
    // An unnamed parameter is a type where no `pattern :` stands. Inside another speculative
    // reading only the first tokens decide (`name:`, `mut name:`, `&name:`), as the 2015 edition
    // did: reading a whole pattern at every level of nested traits would double the work at each.
    bool named = false;
    if (input.speculative()) {
      const size_t at = input.peek_punct(punct::And) || input.peek_keyword(kw::Mut) ? 1 : 0;
      named = (input.peek_ident(at) || input.peek_keyword(kw::Underscore, at)) &&
              input.peek_punct(punct::Colon, at + 1) && !input.peek_punct(punct::PathSep, at + 1);
    } else {
      ParseStream ahead = input.speculation();
      Result<NodePtr> attempt = parse_pat_no_top_alt(ahead);
      named = attempt && ahead.peek_punct(punct::Colon) && !ahead.peek_punct(punct::PathSep);
      if (named) {
        pat = std::move(attempt).value();
        input.advance_to(ahead);
      }
    }
    if (!named) {
      LK_CHECK(parse_into(input, *param, parse_type));
      return param;
    }
  }
  if (!pat) {
    LK_TRY(NodePtr read, parse_pat_no_top_alt(input));
    pat = std::move(read);
  }
  param->add(std::move(pat));
  LK_CHECK(input.expect_punct(*param, punct::Colon));
  if (eat_variadic(input, *param)) return param;
  LK_CHECK(parse_into(input, *param, parse_type));
  return param;
}

//   (&self, (a, b): (u8, u8), #[attr] c: T)
Result<NodePtr> parse_fn_params(ParseStream& input, ItemContext context) {
  if (!input.peek_group(Delimiter::Parenthesis)) return input.error_expected("`(`");
  return parse_delimited(
      input, NodeKind::FnArgs, [context](ParseStream& inner, Node& node) -> Status {
        bool first = true;
        bool after_variadic = false;
        return parse_comma_list(inner, node, kToGroupEnd, [&](ParseStream& in) -> Result<NodePtr> {
          // A variadic ends the list (a trailing comma aside).
          if (after_variadic) return in.error("expected `)` after `...`");
          LK_TRY(NodePtr param, parse_fn_param(in, first, context));
          first = false;
          after_variadic = param->kind == NodeKind::Variadic;
          return param;
        });
      });
}

//   const async unsafe extern "C" fn name<T>(a: T) -> u8 where T: Copy
Result<NodePtr> parse_signature(ParseStream& input, ItemContext context) {
  NodePtr signature = make_node(NodeKind::Signature);
  input.eat_keyword(*signature, kw::Const);
  input.eat_keyword(*signature, kw::Async);
  if (!input.eat_keyword(*signature, kw::Unsafe)) input.eat_keyword(*signature, kw::Safe);
  if (input.peek_keyword(kw::Extern)) {
    LK_CHECK(parse_into(input, *signature, parse_abi));
  }
  LK_CHECK(input.expect_keyword(*signature, kw::Fn));
  LK_CHECK(parse_into(input, *signature, parse_name));
  LK_CHECK(parse_into(input, *signature, parse_generics));
  LK_CHECK(add_parsed(*signature, parse_fn_params(input, context)));
  LK_CHECK(parse_into(input, *signature, parse_return_type));
  LK_CHECK(parse_into(input, *signature, parse_where_clause));
  return signature;
}

// A function body: a block, or `$body:block` in an invisible group.
Result<NodePtr> parse_fn_body(ParseStream& input) {
  if (input.peek_group(Delimiter::None)) {
    return parse_delimited(input, NodeKind::Invisible,
                           [](ParseStream& inner, Node& node) -> Status {
                             return parse_into(inner, node, parse_block);
                           });
  }
  return parse_block(input);
}

}  // namespace

Status parse_fn_rest(ParseStream& input, Node& item, ItemContext context) {
  LK_CHECK(add_parsed(item, parse_signature(input, context)));
  if (input.eat_punct(item, punct::Semi)) return ok();
  if (!input.peek_group(Delimiter::Brace) && !input.peek_group(Delimiter::None)) {
    return input.error_expected("`{` or `;`");
  }
  return parse_into(input, item, parse_fn_body);
}

}  // namespace lk
