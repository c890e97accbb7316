// Inputs the fuzzers (core/fuzz, scripts/fuzz.sh) found to crash, hang or outgrow the stack, each
// reduced to what it exercises; and the property that caught them, for every nesting form: past
// the nesting budget, deeper input costs no more stack.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>
#include <sys/mman.h>
// The stack measurements paint a thread's whole stack first, which POSIX threads allow (a stack
// the caller maps); a Windows thread's stack grows page by page behind a guard page.
#define LK_PAINTED_STACKS 1
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "bridge/core_stack.h"
#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "syntax/parser.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace lk {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The lexer makes no invisible groups; `$(…)` stands for one, as macro_rules! hands a fragment.
TokenVec with_invisible_groups(const TokenVec& tokens) {
  TokenVec out;
  for (const TokenTree& t : tokens) {
    if (!t.is_group()) {
      out.push_back(t);
      continue;
    }
    const bool invisible =
        t.delimiter() == Delimiter::Parenthesis && !out.empty() && out.back().is_punct('$');
    if (invisible) out.pop_back();
    out.push_back(TokenTree::group(invisible ? Delimiter::None : t.delimiter(),
                                   with_invisible_groups(t.stream()), t.span(), t.span_open(),
                                   t.span_close()));
  }
  return out;
}

TokenVec tokens_of(const std::string& source) {
  SourceMap map;
  Result<TokenVec> lexed = lex(source, map);
  EXPECT_TRUE(lexed.ok()) << source.substr(0, 80);
  return lexed ? with_invisible_groups(*lexed) : TokenVec{};
}

#ifdef LK_PAINTED_STACKS
// Bytes of machine stack `work` used, measured on a thread whose stack was painted beforehand.
size_t stack_used(const std::function<void()>& work) {
  // The stack the core runs on in the compiler.
  constexpr size_t kSize = kCoreStackBytes;
  constexpr unsigned char kPaint = 0xA5;
  void* stack = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, kPaint, kSize);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kSize);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started =
      pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows down from the top: skip the painted pages at the bottom, then bytes.
  const auto* bytes = static_cast<const unsigned char*>(stack);
  constexpr size_t kPage = 4096;
  unsigned char painted[kPage];
  std::memset(painted, kPaint, kPage);
  size_t untouched = 0;
  while (untouched + kPage <= kSize && std::memcmp(bytes + untouched, painted, kPage) == 0) {
    untouched += kPage;
  }
  while (untouched < kSize && bytes[untouched] == kPaint) ++untouched;
  munmap(stack, kSize);
  return started ? kSize - untouched : 0;
}
#else
size_t stack_used(const std::function<void()>&) { return 0; }
#endif

#define LK_SKIP_WITHOUT_PAINTED_STACKS()
#ifndef LK_PAINTED_STACKS
#undef LK_SKIP_WITHOUT_PAINTED_STACKS
#define LK_SKIP_WITHOUT_PAINTED_STACKS() GTEST_SKIP() << "stack use is measured on POSIX threads"
#endif

// Whole-file parse of `levels` nestings of `open`…`close` around `middle`, inside `prefix` and
// `suffix`: the stack it used.
struct NestingForm {
  const char* name;
  const char* prefix;
  const char* open;
  const char* middle;
  const char* close;
  const char* suffix;
  // Where the reading stops: the nesting budget, or the tree height for chains read in loops.
  size_t bound = kMaxParseDepth;
};

size_t parse_stack(const NestingForm& f, size_t levels) {
  const TokenVec tokens =
      tokens_of(f.prefix + repeat(f.open, levels) + f.middle + repeat(f.close, levels) + f.suffix);
  return stack_used([&tokens] { (void)parse_file(tokens); });
}

// Any input ends within the nesting budget: from 300 to 700 levels past it, the stack must not
// grow. A recursion cycle without a DepthGuard grows with the token nesting instead (up to the
// lexer's and the bridge's limit), several KiB a level under sanitizers.
TEST(FuzzRegressions, StackStopsGrowingPastTheNestingBudget) {
  LK_SKIP_WITHOUT_PAINTED_STACKS();
  const NestingForm forms[] = {
      {"reference type", "type T = ", "&", "u8", "", ";"},
      {"generic argument", "type T = ", "Vec<", "u8", ">", ";"},
      {"tuple type", "type T = ", "(", "u8", ",)", ";"},
      {"invisible type", "type T = ", "$(", "u8", ")", ";"},
      {"parenthesised expression", "const C: u8 = ", "(", "1", ")", ";"},
      {"unary operator", "const C: bool = ", "!", "x", "", ";"},
      {"closure", "const C: u8 = ", "|x| ", "x", "", ";"},
      {"block", "fn f() ", "{", "", "}", ""},
      {"else if", "fn f() { ", "if a {} else ", "{}", "", " }", kMaxTreeHeight},
      {"invisible expression", "const C: u8 = ", "$(", "1", ")", ";"},
      {"tuple pattern", "fn f() { let ", "(", "x", ",)", " = t; }"},
      {"invisible pattern", "fn f() { let ", "$(", "x", ")", " = t; }"},
      {"module", "", "mod m { ", "", " }", ""},
      {"invisible item", "", "$(", "struct S;", ")", ""},
      // Fault in parse_stmt.cpp: parse_stmt_in -> parse_stmt_group -> parse_invisible_group ->
      // parse_stmt_in is a cycle with no DepthGuard, so a `$s:stmt` fragment nested in itself
      // recurses once per token level (1000 levels: 3.9 MiB under ASan, 1.6 MiB at g++ -O0).
      {"invisible statement", "fn f() { ", "$(", "1", ")", " }"},
  };
  for (const NestingForm& f : forms) {
    const size_t at_300 = parse_stack(f, f.bound + 300);
    const size_t at_700 = parse_stack(f, f.bound + 700);
    ASSERT_GT(at_300, 0u) << f.name;
    // With room to spare on the core's stack: the measured worst case is a few times smaller.
    EXPECT_LT(at_700, kCoreStackBytes / 4) << f.name;
    EXPECT_LE(at_700, at_300 + at_300 / 10 + 16 * 1024)
        << f.name << ": " << at_300 << " bytes at 300 levels, " << at_700 << " at 700";
  }
}

// Token records of a stream as the bridge counts them: one a tree, and one more to close a group.
size_t records_of(const TokenVec& tokens) {
  size_t n = 0;
  for (const TokenTree& t : tokens) n += t.is_group() ? 2 + records_of(t.stream()) : 1;
  return n;
}

// The entry point runs an expansion on the caller's own stack when that holds kStackFixed plus
// kStackPerRecord a record of input: every entry, on every nesting form, below the nesting budget
// and at it, stays within that bound (at this build's optimisation level; the sanitizers'
// frames are larger, and under them every call takes the core's own stack).
TEST(FuzzRegressions, AnExpansionStaysWithinTheStackItsInputSizeAllows) {
  LK_SKIP_WITHOUT_PAINTED_STACKS();
#ifdef LK_CORE_STACK_SANITIZED
  GTEST_SKIP() << "sanitizer frames: the expansion always runs on the core's own stack";
#endif
  enum class Macro : uint8_t { Attribute, PinnedDrop, Derive };
  struct Entry {
    Macro macro;
    NestingForm form;
  };
  const char* const drop_head = "impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) { ";
  const Entry entries[] = {
      {Macro::Derive,
       {"derive: generic argument", "#[pin(__private())] struct S { #[pin] a: ", "Vec<", "Self",
        ">", " }"}},
      {Macro::Derive,
       {"derive: reference", "#[pin(__private())] struct S { a: ", "&", "Self", "", " }"}},
      {Macro::Derive,
       {"derive: tuple", "#[pin(__private())] struct S { #[pin] a: ", "(", "u8", ",)", " }"}},
      {Macro::Derive,
       {"derive: array length", "#[pin(__private())] struct S { a: [u8; ", "(", "1", ")", "] }"}},
      {Macro::Attribute, {"attribute: field type", "struct S { a: ", "Vec<", "u8", ">", " }"}},
      {Macro::PinnedDrop, {"pinned_drop: block", drop_head, "{", "Self::f()", "}", " } }"}},
      {Macro::PinnedDrop, {"pinned_drop: parentheses", drop_head, "(", "self", ")", "; } }"}},
      {Macro::PinnedDrop, {"pinned_drop: closure", drop_head, "|x| ", "self", "", "; } }"}},
      {Macro::PinnedDrop, {"pinned_drop: unary", drop_head, "!", "self", "", "; } }"}},
      {Macro::PinnedDrop, {"pinned_drop: if", drop_head, "if a { ", "self", " }", " } }"}},
      {Macro::PinnedDrop,
       {"pinned_drop: nested item", drop_head, "impl A { fn f() { ", "", " } }", " } }"}},
      {Macro::PinnedDrop, {"pinned_drop: macro", drop_head, "m!(", "self", ")", "; } }"}},
  };
  for (const Entry& entry : entries) {
    const NestingForm& e = entry.form;
    // A form that opens several groups a level runs out of budget in fewer levels, before the
    // lexer's own group limit; its deepest input stays lexable.
    const size_t groups = std::count_if(e.open, e.open + std::strlen(e.open),
                                        [](char c) { return c == '(' || c == '[' || c == '{'; });
    const size_t lexable = groups > 1 ? kMaxNesting / groups - 8 : kMaxNesting;
    for (const size_t wanted :
         {size_t{16}, size_t{200}, size_t{kMaxParseDepth / 2}, size_t{kMaxParseDepth + 8}}) {
      const size_t levels = std::min(wanted, lexable);
      const TokenVec tokens = tokens_of(e.prefix + repeat(e.open, levels) + e.middle +
                                        repeat(e.close, levels) + e.suffix);
      const TokenVec none;
      const size_t used = stack_used([&] {
        switch (entry.macro) {
          case Macro::Attribute:
            (void)attribute(none, tokens);
            break;
          case Macro::PinnedDrop:
            (void)pinned_drop(none, tokens);
            break;
          case Macro::Derive:
            (void)derive(tokens);
            break;
        }
      });
      ASSERT_GT(used, 0u) << e.name;
      EXPECT_LE(used, kStackFixed + kStackPerRecord * records_of(tokens))
          << e.name << " at " << levels << " levels: " << used << " bytes for "
          << records_of(tokens) << " records";
    }
  }
}

// Fault in parse_stmt.cpp: holds_expression() parses a statement-position invisible group as an
// expression on a fork, and the statement is then parsed again; a block in the fragment whose
// statement is a fragment again doubles the work per level (2^n: 20 levels, 160 bytes of input,
// took 52 s under ASan). The parse must end promptly, in a tree or in "too deeply nested".
// Lookahead that reads a fragment whole to decide what it is, and then reads it again for real,
// doubles the work at every level of nested fragments: 30 levels would hang the compiler.
TEST(FuzzRegressions, NestedFragmentsParseInLinearTime) {
  const std::string cases[] = {
      // Statement fragments holding blocks of statement fragments.
      "fn f() { " + repeat("$({ ", 30) + "1" + repeat(" })", 30) + " }",
      // Attribute values in fragments, whose blocks hold fragments again.
      "fn f() { " + repeat("$(#[a = { ", 30) + "1" + repeat(" }] x)", 30) + " }",
      // Expression fragments as generic arguments, whose calls take fragments again.
      "type A = B<" + repeat("$(f::<", 30) + "u8" + repeat(">())", 30) + ">;",
      // Trait method parameters without names whose types hold traits again.
      "trait T { fn f(" + repeat("<[u8; { trait T { fn f(", 30) + "u8" +
          repeat("); } 1 }] as X>::Y", 30) + "); }",
  };
  for (const std::string& source : cases) {
    auto tokens = std::make_shared<const TokenVec>(tokens_of(source));
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> outcome = done->get_future();
    // Detached, so that a hang fails this test instead of blocking the run; the thread owns what
    // it reads.
    std::thread([tokens, done] {
      Result<NodePtr> file = parse_file(*tokens);
      if (!file) {
        done->set_value(file.error().text());
      } else {
        done->set_value(to_tokens(**file) == *tokens ? "ok" : "printed tokens differ");
      }
    }).detach();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "did not end within 10 s: " << source.substr(0, 60);
    const std::string result = outcome.get();
    EXPECT_TRUE(result == "ok" || result == "too deeply nested") << result << ": " << source;
  }
}

}  // namespace
}  // namespace lk
