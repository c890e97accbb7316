// Measures the machine stack each nesting form takes: runs lex + parse (+ print, compare, free) of
// an input nested N levels deep on a thread whose stack was painted beforehand, and reports the
// high-water mark. The worst case of a form is the input that exhausts the nesting budget.
// `$(…)` stands for an invisible group, as in the fuzz harnesses.
//   stack_depth [LEVELS...] [FORM_PREFIX...]    default levels: 16 64 1000 100000, every form
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/records.h"
#include "fuzz_check.h"
#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "testing/host_records.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace {

// Builds a source text for each form and level count, runs it as a job on a fresh thread whose
// stack was filled with a known byte, and then looks for the lowest byte that changed. The job
// carries its input to the thread and its outcome back; joining the thread is what makes that
// outcome and the stack ready to read. One table row is printed per form, with the growth per
// level taken from the first two level counts.
constexpr size_t kStack = 256u << 20;
constexpr unsigned char kPaint = 0xA5;

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

enum class Entry { File, Type, Expr, Pat, Lex, Attribute, PinnedDrop };

// The source is prefix, open repeated, middle, close repeated, suffix. With two levels, "type
// Vec<" gives `Vec<Vec<u8>>`. Rows that stop after close leave prefix and suffix empty, and these
// two come last in a row although prefix starts the text.
struct Form {
  const char* name;
  Entry entry;
  std::string open, middle, close, prefix, suffix;
};

lk::Vec<Form> forms() {
  return {
      {"type &", Entry::Type, "&", "u8", ""},
      {"type Vec<", Entry::Type, "Vec<", "u8", ">"},
      {"type (", Entry::Type, "(", "u8", ")"},
      {"type [;]", Entry::Type, "[", "u8", "; 1]"},
      {"type fn()->", Entry::Type, "fn() -> ", "u8", ""},
      {"type dyn Fn(", Entry::Type, "dyn Fn(", "u8", ")"},
      {"expr (", Entry::Expr, "(", "1", ")"},
      {"expr !", Entry::Expr, "!", "x", ""},
      {"expr -", Entry::Expr, "-", "x", ""},
      {"expr &", Entry::Expr, "&", "x", ""},
      {"expr {", Entry::Expr, "{", "", "}"},
      {"expr [", Entry::Expr, "[", "", "]"},
      {"expr f(", Entry::Expr, "f(", "", ")"},
      {"expr |x|", Entry::Expr, "|x| ", "x", ""},
      {"expr a =", Entry::Expr, "a = ", "b", ""},
      {"expr return", Entry::Expr, "return ", "x", ""},
      {"expr ..", Entry::Expr, "..", "x", ""},
      {"expr if{", Entry::Expr, "if a { ", "", " }"},
      {"expr else if", Entry::Expr, "if a {} else ", "{}", ""},
      {"expr if{}else{", Entry::Expr, "if a { 1 } else { ", "1", " }"},
      {"expr (||", Entry::Expr, "(|| ", "1", ")()"},
      {"expr match", Entry::Expr, "match x { _ => ", "1", " }"},
      {"expr loop{", Entry::Expr, "loop { ", "", " }"},
      {"expr unsafe{", Entry::Expr, "unsafe { ", "", " }"},
      {"expr S{a:", Entry::Expr, "S { a: ", "1", " }"},
      {"expr let", Entry::Expr, "{ let x = ", "1", "; }"},
      {"expr x as", Entry::Expr, "(", "x", " as u8)"},
      {"expr a+(", Entry::Expr, "a + (", "b", ")"},
      {"pat (", Entry::Pat, "(", "x", ")"},
      {"pat &", Entry::Pat, "&", "x", ""},
      {"pat [", Entry::Pat, "[", "x", "]"},
      {"pat S(", Entry::Pat, "S(", "x", ")"},
      {"pat x @", Entry::Pat, "x @ ", "y", ""},
      {"pat box-less ref", Entry::Pat, "Some(", "_", ")"},
      {"type $(", Entry::Type, "$(", "u8", ")"},
      {"expr $(", Entry::Expr, "$(", "1", ")"},
      {"expr $(-", Entry::Expr, "$(-", "1", ")"},
      {"item fn{$(", Entry::File, "$(", "1", ")", "fn f() { ", " }"},
      {"item fn{$(;", Entry::File, "$(", "1", ")", "fn f() { ", "; }"},
      {"pat $(", Entry::Pat, "$(", "x", ")"},
      {"item $(", Entry::File, "$(", "struct S;", ")"},
      {"item mod", Entry::File, "mod m { ", "", " }"},
      {"item fn{", Entry::File, "fn f() { ", "", " }"},
      {"item impl", Entry::File, "impl S { fn f() { ", "", " } }"},
      {"item struct field (", Entry::File, "(", "u8", ")", "struct S { a: ", " }"},
      {"lex (", Entry::Lex, "(", "", ")"},
      {"attribute field [", Entry::Attribute, "[", "u8; 1", "]", "struct S { a: ", " }"},
      {"attribute (", Entry::Attribute, "(", "", ")", "struct S(", ");"},
      {"pinned_drop {", Entry::PinnedDrop, "{", "", "}",
       "impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) ", " }"},
  };
}

// Borrows its form, so the table must outlive the job; the table in main lives until its loop
// ends.
struct Job {
  const Form* form;
  size_t levels;
  bool ok = false;
  std::string message;
};

// Everything here, including the destructors that run on return, executes on the painted stack and
// so counts towards the mark. Locals must therefore stay in this function rather than be handed
// back to the caller.
void run(Job& job) {
  const Form& f = *job.form;
  const std::string source =
      f.prefix + repeat(f.open, job.levels) + f.middle + repeat(f.close, job.levels) + f.suffix;
  lk::SourceMap map;
  lk::Result<lk::TokenVec> tokens = lk::lex(source, map);
  if (!tokens) {
    job.message = tokens.error().text();
    return;
  }
  // `$(…)`: a macro_rules! fragment. The rewrite recurses itself, so only where it is needed.
  if (source.find("$(") != std::string::npos) tokens = lk::fuzz::with_invisible_groups(*tokens);
  if (f.entry == Entry::Lex) {
    // Copying, comparing and freeing the tokens is part of what this form measures.
    lk::TokenVec copy = *tokens;
    job.ok = copy == *tokens;
    return;
  }
  if (f.entry == Entry::Attribute || f.entry == Entry::PinnedDrop) {
    // These two forms go through the exported C entry point first, with the tokens turned into
    // host records. The records own what the view refers to, so they must outlive the call.
    const lk::HostStream records(*tokens);
    const lk_stream item = records.view();
    lk_output out;
    const int32_t status = latchkit_expand(
        f.entry == Entry::Attribute ? lk::bridge::kEntryLatchkit : lk::bridge::kEntryPinnedDrop,
        nullptr, &item, &out);
    job.ok = status == 0;
    latchkit_output_free(&out);
    // Expands the same tokens again without the record layer. Both runs share one stack, so the
    // mark shows the deeper of the two.
    lk::TokenVec direct =
        f.entry == Entry::Attribute ? lk::attribute({}, *tokens) : lk::pinned_drop({}, *tokens);
    job.message = direct.empty() ? "" : std::string(lk::to_string(direct).view().substr(0, 60));
    return;
  }
  // The last branch can only be Pat, because Lex, Attribute and PinnedDrop have returned above.
  lk::Result<lk::NodePtr> node = f.entry == Entry::File   ? lk::parse_file(*tokens)
                                 : f.entry == Entry::Type ? lk::parse_all(*tokens, lk::parse_type)
                                 : f.entry == Entry::Expr ? lk::parse_all(*tokens, lk::parse_expr)
                                                          : lk::parse_all(*tokens, lk::parse_pat);
  if (!node) {
    job.message = node.error().text();
    return;
  }
  job.ok = lk::to_tokens(**node) == *tokens;
  // Never read: cloning the tree and freeing the clone are here for the stack they take.
  lk::NodePtr copy = lk::clone(**node);
}

void* thread_main(void* arg) {
  run(*static_cast<Job*>(arg));
  return nullptr;
}

// Bytes of stack the job used.
size_t measure(Job& job) {
  // The job gets its own mapping because the paint has to cover the whole stack before the thread
  // starts.
  void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) std::abort();
  std::memset(stack, kPaint, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Takes the lowest address of the block, not its top.
  pthread_attr_setstack(&attr, stack, kStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, thread_main, &job) != 0) std::abort();
  // The scan and the caller's reading of the job must wait until the thread has stopped writing.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const unsigned char* bytes = static_cast<const unsigned char*>(stack);
  // The stack grows downwards, so untouched paint lies at the low end. If the first changed byte
  // is at kStack - 8192, the result is 8192. What the thread library itself puts there is
  // included.
  size_t low = 0;
  while (low < kStack && bytes[low] == kPaint) ++low;
  munmap(stack, kStack);
  return kStack - low;
}

}  // namespace

int main(int argc, char** argv) {
  lk::Vec<size_t> levels;
  lk::Vec<std::string> only;  // words that are not numbers pick forms by name
  for (int i = 1; i < argc; ++i) {
    // The first character alone decides: "64" is a level count, "expr" a form prefix.
    if (argv[i][0] >= '0' && argv[i][0] <= '9') {
      levels.push_back(std::strtoul(argv[i], nullptr, 10));
    } else {
      only.emplace_back(argv[i]);
    }
  }
  if (levels.empty()) levels = {16, 64, 1000, 100000};
  std::printf("%-22s", "form");
  for (size_t n : levels) std::printf(" %16zu", n);
  // With a single level count, 1 % 1 is 0, so the heading repeats that count instead of reading
  // past the end.
  std::printf("  bytes/level(%zu..%zu)\n", levels[0], levels[1 % levels.size()]);
  for (const Form& f : forms()) {
    bool picked = only.empty();
    // A match at position 0 makes the word a prefix: "expr a" picks both "expr a =" and "expr
    // a+(".
    for (const std::string& word : only) picked = picked || std::string(f.name).find(word) == 0;
    if (!picked) continue;
    std::printf("%-22s", f.name);
    lk::Vec<size_t> used;
    std::string last;
    for (size_t n : levels) {
      // Lexer and macro forms are capped at 100 levels beyond the nesting limit; the column
      // heading still shows the count asked for.
      Job job{&f,
              f.entry == Entry::Lex || f.entry == Entry::Attribute || f.entry == Entry::PinnedDrop
                  ? std::min<size_t>(n, lk::kMaxNesting + 100)
                  : n};
      used.push_back(measure(job));
      std::printf(" %9zu KiB %s", used.back() / 1024, job.ok ? "ok  " : "err ");
      if (!job.ok) last = job.message;
    }
    // Needs a second, larger level count, which also keeps the divisor above zero. The casts are
    // signed because the second mark may be the smaller one. Marks of 20480 and 69632 bytes at 16
    // and 64 levels give 49152 / 48 = 1024.
    if (used.size() >= 2 && levels[1] > levels[0]) {
      std::printf("  %zd", (static_cast<ssize_t>(used[1]) - static_cast<ssize_t>(used[0])) /
                               static_cast<ssize_t>(levels[1] - levels[0]));
    }
    std::printf("  %s\n", last.substr(0, 40).c_str());
  }
  return 0;
}
