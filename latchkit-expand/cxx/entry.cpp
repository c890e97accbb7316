// The tool's C entry points: each runs on the core's own stack, behind a boundary that turns
// anything thrown into a report, so that no input can crash the tool or overflow its stack.
#include <new>
#include <string>
#include <utility>

#include "bridge/core_stack.h"
#include "diagnostics.h"
#include "drive.h"
#include "find_items.h"
#include "print.h"
#include "syntax/error.h"
#include "syntax/node.h"
#include "syntax/parser.h"
#include "testing/lexer.h"
#include "tool_api.h"

namespace lkx {
namespace {

// Backing storage for the pointers in `lkx_output`. The entry points allocate it, `publish` stores
// it as `owner`, and `lkx_output_free` deletes it.
struct Owned {
  Printed printed;
  std::string diagnostics;
};

// A year that is not listed, 0 included, is treated as 2021.
lk::Edition edition_of(uint32_t year) {
  switch (year) {
    case 2015:
      return lk::Edition::E2015;
    case 2018:
      return lk::Edition::E2018;
    case 2024:
      return lk::Edition::E2024;
    default:
      return lk::Edition::E2021;
  }
}

// One file's expansion, with what it needs to place spans in the source.
class FileExpander {
 public:
  // `lines_` is built from `source_`, so `source_` must stay declared before it: members are
  // initialised in declaration order, not in the order of this list.
  FileExpander(const lkx_file& file, Owned& out, lkx_output& counts)
      : path_(file.path, file.path_len),
        source_(file.source, file.source_len),
        item_(file.item, file.item_len),
        edition_(edition_of(file.edition)),
        colour_((file.flags & LKX_COLOUR_DIAGNOSTICS) != 0),
        lines_(source_),
        out_(out),
        counts_(counts) {}

  // Lexing comes first because it also fills `positions_`, which every later `range` call reads. A
  // lexing or parsing error ends the run, with an empty `Range` as its fallback because there is
  // no invocation to point at.
  void run() {
    lk::Result<lk::TokenVec> lexed = lk::lex(source_, positions_, edition_);
    if (!lexed) return report(lexed.error(), Range{});
    lk::Result<lk::NodePtr> file = lk::parse_file(*lexed);
    if (!file) return report(file.error(), Range{});
    // The index keeps pointers to the tokens in `*lexed`, so `lexed` must stay alive and
    // unmodified while `own` is in use.
    const SourceTokens own(*lexed);
    for (const Invocation& invocation : find_invocations(**file)) {
      // An empty `item_` selects every invocation; otherwise the name must match exactly, and all
      // items sharing that name are expanded.
      if (!item_.empty() && invocation.name != item_) continue;
      expand(invocation, own);
    }
  }

 private:
  void expand(const Invocation& invocation, const SourceTokens& own) {
    const Range call_site =
        range(lk::first_span(*invocation.attribute), lk::last_span(*invocation.attribute), Range{});
    const Expansion expansion = drive(invocation);
    // One error is enough to leave the whole invocation unprinted and out of `expanded`. `place`
    // counts each error, so an invocation with two errors adds 2 to `failed`.
    if (!expansion.errors.empty()) {
      for (const MacroError& error : expansion.errors) {
        place(error.message, range(error.start, error.end, call_site));
      }
      return;
    }
    // Columns are stored from 0 and shown from 1: column 4 prints as 5.
    const std::string where = std::string(path_) + ":" + std::to_string(call_site.line) + ":" +
                              std::to_string(call_site.column + 1) + ": ";
    const std::string attribute = print_inline(lk::to_tokens(*invocation.attribute), own);
    const std::string name = invocation.name.empty() ? "" : " on " + invocation.name;
    if (invocation.kind == MacroKind::Latchkit) {
      print_comment(where + attribute + name + ": the item as the attribute re-emits it",
                    out_.printed);
      print_tokens(expansion.item, own, out_.printed);
      print_comment(where + attribute + name + ": what its derive adds", out_.printed);
      print_tokens(expansion.generated, own, out_.printed);
    } else {
      print_comment(where + attribute + name, out_.printed);
      print_tokens(expansion.item, own, out_.printed);
    }
    ++counts_.expanded;
  }

  // Where a span starts or ends; the call site (handle 0) is `call_site`.
  Range range(lk::Span start, lk::Span end, const Range& call_site) const {
    // The two ends are resolved separately, and either one keeps the call site's value when its
    // handle is 0 or beyond `positions_`.
    Range r = call_site;
    if (start.lo != 0 && start.lo < positions_.size()) {
      const lk::SpanInfo& at = positions_[start.lo];
      r.line = at.line;
      r.column = at.column;
    }
    if (end.hi != 0 && end.hi < positions_.size()) {
      const lk::SpanInfo& at = positions_[end.hi];
      r.end_line = at.end_line;
      r.end_column = at.end_column;
    }
    if (r.end_line < r.line || (r.end_line == r.line && r.end_column < r.column)) {
      r.end_line = r.line;
      r.end_column = r.column;
    }
    return r;
  }

  void report(const lk::Error& error, const Range& call_site) {
    for (const lk::Message& message : error.messages) {
      place(message.text, range(message.start, message.end, call_site));
    }
  }

  void place(lk::Str message, const Range& where) {
    if (where.line == 0) {
      // The qualification is needed: inside the class, the member `report` hides the namespace's
      // functions.
      lkx::report(out_.diagnostics, path_, message, colour_);
    } else {
      lkx::report(out_.diagnostics, path_, lines_, where, message, colour_);
    }
    ++counts_.failed;
  }

  lk::Str path_;
  lk::Str source_;
  std::string item_;
  lk::Edition edition_;
  bool colour_;
  SourceLines lines_;
  lk::Vec<lk::SpanInfo> positions_;
  Owned& out_;
  lkx_output& counts_;
};

// Runs `body` on the core's stack; anything it throws becomes a report in `diagnostics`.
template <class F>
int32_t guarded(lk::Str path, Owned& owned, lkx_output& out, F&& body) {
  // Set inside the callback and reported after it returns, so the exception is caught on the stack
  // where it was thrown and the report is written on the caller's.
  std::string fault;
  const bool ran = lk::on_core_stack([&] {
    try {
      body();
    } catch (const lk::InternalError& error) {
      fault = "latchkit internal error: " + std::string(error.message);
    } catch (const std::bad_alloc&) {
      fault = "out of memory";
    } catch (...) {
      fault = "latchkit internal error: unexpected exception";
    }
  });
  if (!ran) fault = "could not start a thread for the expansion";
  if (!fault.empty()) {
    report(owned.diagnostics, path, fault, false);
    ++out.failed;
  }
  // Still 0 after a fault: callers learn of it from `failed` and the diagnostics, not from the
  // status.
  return 0;
}

// Stores pointers into the strings of `owned`, so it must run after the last change to them: a
// later append could move a buffer and leave `out` dangling.
void publish(Owned* owned, lkx_output* out) {
  out->text = owned->printed.text.data();
  out->text_len = owned->printed.text.size();
  out->classes = owned->printed.classes.data();
  out->classes_len = owned->printed.classes.size();
  out->diagnostics = owned->diagnostics.data();
  out->diagnostics_len = owned->diagnostics.size();
  out->owner = owned;
}

}  // namespace

std::string colour(lk::Str plain, lk::Str classes, lk::Str text, lk::Edition edition);

}  // namespace lkx

// Returns 1 without an owner if a pointer is null or the allocation fails. Otherwise `publish`
// runs whatever the status, so the caller has to release the output with `lkx_output_free` even
// after a 1 from the `catch` below.
extern "C" int32_t lkx_expand_file(const lkx_file* file, lkx_output* out) noexcept {
  if (!file || !out) return 1;
  *out = lkx_output{};
  auto* owned = new (std::nothrow) lkx::Owned;
  if (!owned) return 1;
  const lk::Str path(file->path, file->path_len);
  // Remains 1 unless `guarded` returns. The `catch` is needed because writing a report allocates,
  // and an exception leaving a `noexcept` function would end the process.
  int32_t status = 1;
  try {
    status =
        lkx::guarded(path, *owned, *out, [&] { lkx::FileExpander(*file, *owned, *out).run(); });
  } catch (...) {
    status = 1;  // the report itself could not be written
  }
  lkx::publish(owned, out);
  return status;
}

// A fault while colouring is not a failed call: the status is 0, the text comes back uncoloured,
// and `failed` and the diagnostics tell what happened.
extern "C" int32_t lkx_colour(const char* plain, size_t plain_len, const char* classes,
                              size_t classes_len, const char* text, size_t text_len,
                              uint32_t edition, lkx_output* out) noexcept {
  if (!out) return 1;
  *out = lkx_output{};
  auto* owned = new (std::nothrow) lkx::Owned;
  if (!owned) return 1;
  const lk::Str formatted(text, text_len);
  lkx::guarded("", *owned, *out, [&] {
    owned->printed.text = lkx::colour(lk::Str(plain, plain_len), lk::Str(classes, classes_len),
                                      formatted, lkx::edition_of(edition));
  });
  // Must come before `publish`, which takes the address and length of this string. `failed` was
  // reset above, so a nonzero value can only come from `guarded`.
  if (out->failed != 0) owned->printed.text = std::string(formatted);
  lkx::publish(owned, out);
  return 0;
}

// Resetting the struct clears the owner and the pointers into it, so a second call on the same
// `out` deletes nothing.
extern "C" void lkx_output_free(lkx_output* out) noexcept {
  if (!out) return;
  delete static_cast<lkx::Owned*>(out->owner);
  *out = lkx_output{};
}
