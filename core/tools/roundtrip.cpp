// The corpus round trip: lexes, parses and prints every .rs file given (folders recursively) and
// requires the printed tokens to equal the lexed ones, spans included, and every node to have its
// kind's shape; counts the nodes built.
// Each file is lexed in the edition of its crate's manifest.
//   roundtrip [--rename] [--counts] [--time] [--exclude LIST] FILE_OR_DIR...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "rename_check.h"
#include "syntax/node.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax/visit_mut.h"
#include "testing/lexer.h"
#include "testing/shape_check.h"
#include "testing/source_map.h"

namespace {

using lk::Node;
using lk::NodeKind;
using lk::Span;
using lk::TokenTree;
using lk::TokenVec;

// Goes to stderr when no input is given or an argument starting with `-` is not accepted; main
// then exits with 2.
constexpr const char kUsage[] =
    "usage: roundtrip [--rename] [--counts] [--time] [--exclude LIST] FILE_OR_DIR...\n"
    "  --rename   also rename every identifier through the visitor and check the re-parse\n"
    "  --counts   print how many nodes of each kind were built\n"
    "  --time     print tokens and seconds spent lexing, parsing and printing\n"
    "  --exclude  a file of `PATH REASON` lines: files rustc rejects, skipped\n";

struct Options {
  bool rename = false;
  bool counts = false;
  bool time = false;
  // Empty unless `--exclude` is given, and main reads no list then.
  std::string exclude_list;
  lk::Vec<std::string> inputs;
};

// One line of the exclusion list. main sets `used` when a file matches, and print_summary names
// the entries left unset.
struct Exclusion {
  std::string path;  // a path suffix, at a `/` boundary
  std::string reason;
  bool used = false;
};

// One instance gathers the results of the whole run. A file goes into exactly one of `ok`,
// `failed` and `excluded`; the rename, verbatim and stale counters overlap with these. A file with
// a rename failure or unparsed tokens still counts as `ok`, so main has to test those counters
// separately for its exit status.
struct Totals {
  size_t ok = 0;
  size_t failed = 0;
  size_t excluded = 0;
  size_t rename_failed = 0;
  // A subset of `excluded`: files whose exclusion is no longer needed.
  size_t stale_exclusions = 0;
  size_t verbatim = 0;
  size_t tokens = 0;
  double lex_seconds = 0;
  double parse_seconds = 0;
  double print_seconds = 0;
  // Starts at zero for each kind, which print_summary relies on to tell the kinds that were never
  // built.
  lk::NodeCounts counts{};
  std::unordered_map<std::string, size_t> failures_by_message;
};

// Appends to `out` without clearing it, so callers pass an empty string. The file is opened in
// binary mode, so line endings arrive unchanged. After a false return `out` may hold the part read
// before the error.
bool read_file(const std::string& path, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  // fread returns 0 at the end of the file as well as on an error; only ferror tells them apart,
  // and it must be asked before the file is closed.
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // A blank string has no first or last character to keep, and the arithmetic below would run on
  // npos.
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Reads `PATH REASON` lines (a PATH ending in `/` is a folder); `#` starts a comment line. A line
// without a reason is an error.
bool read_exclusions(const std::string& path, lk::Vec<Exclusion>& out) {
  std::string text;
  if (!read_file(path, text)) {
    std::fprintf(stderr, "roundtrip: cannot read %s\n", path.c_str());
    return false;
  }
  size_t line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(start, end - start));
    // When the last line has no newline, `end` is the text's size, so this moves past it and ends
    // the loop.
    start = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    // The path ends at the first blank, so it cannot contain one; the reason may. `a/b.rs  needs a
    // flag` gives the path `a/b.rs` and the reason `needs a flag`.
    size_t space = line.find_first_of(" \t");
    std::string reason = space == std::string::npos ? "" : trim(line.substr(space));
    if (reason.empty()) {
      std::fprintf(stderr, "%s:%zu: exclusion without a reason\n", path.c_str(), line_no);
      return false;
    }
    out.push_back({line.substr(0, space), reason});
  }
  return true;
}

// Returns the first match in list order, so only that entry gets marked as used. The pointer goes
// into `exclusions`, which must not grow while it is held.
Exclusion* find_exclusion(lk::Vec<Exclusion>& exclusions, const std::string& path) {
  for (Exclusion& e : exclusions) {
    if (e.path.ends_with('/')) {
      // A folder: every file below it.
      size_t at = path.find(e.path);
      // The folder's name has to start the path or follow a `/`: `ui/` matches `tests/ui/a.rs`,
      // where it is found at 6 after a slash, but not `gui/a.rs`, where it is found at 1 after a
      // `g`.
      if (at != std::string::npos && (at == 0 || path[at - 1] == '/')) return &e;
      continue;
    }
    if (path.size() < e.path.size()) continue;
    if (path.compare(path.size() - e.path.size(), e.path.size(), e.path) != 0) continue;
    // The same boundary rule for a file: `b/lib.rs` matches itself and `a/b/lib.rs`, but not
    // `ab/lib.rs`, where the character before the suffix is an `a`.
    if (path.size() == e.path.size() || path[path.size() - e.path.size() - 1] == '/') return &e;
  }
  return nullptr;
}

// `line:col` of a span's start, columns from 1 as editors count them; `?` without a position.
std::string position(const lk::SourceMap& map, Span span) {
  // The check on the map comes before `at`, so a span that the map does not hold gives `?` instead
  // of a lookup.
  if (span.lo == 0 || !map.contains(span.lo)) return "?";
  const lk::SpanInfo& info = map.at(span.lo);
  return std::to_string(info.line) + ":" + std::to_string(info.column + 1);
}

// Newlines and tabs become spaces so that a report stays on one line. The limit counts bytes, and
// the ellipsis comes on top of it.
std::string excerpt(std::string text, size_t limit = 60) {
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  if (text.size() > limit) text = text.substr(0, limit) + "…";
  return text;
}

// The first place where the printed tokens leave the lexed ones: the lexed token there (or the
// printed one past the end of the lexed), and what differs.
struct Difference {
  Span span;
  std::string message;
};

// Compares the two sequences in step and descends into groups. `end` is the span to report when
// the printed sequence is the longer one, as no lexed token stands there. `d` is written only when
// the result is true.
bool first_difference(const TokenVec& lexed, const TokenVec& printed, Span end, Difference& d) {
  size_t n = std::min(lexed.size(), printed.size());
  for (size_t i = 0; i < n; ++i) {
    const TokenTree& a = lexed[i];
    const TokenTree& b = printed[i];
    if (a == b) continue;
    // The groups differ, yet their delimiters and spans agree, so the cause should lie inside.
    // Descending reports the innermost token instead of quoting the whole group; if nothing is
    // found inside, the group itself is reported below.
    if (a.is_group() && b.is_group() && a.delimiter() == b.delimiter() && a.span() == b.span() &&
        a.span_open() == b.span_open() && a.span_close() == b.span_close()) {
      if (first_difference(a.stream(), b.stream(), a.span_close(), d)) return true;
    }
    d.span = a.span();
    // The tests go from the coarsest difference to the finest: content first, then spacing, and a
    // different span is what remains once the others are ruled out.
    if (a.is_group() || b.is_group() || a.kind() != b.kind() || a.text() != b.text() ||
        a.punct_char() != b.punct_char()) {
      d.message = "printed `" + excerpt(lk::to_string(b)) + "` where the source has `" +
                  excerpt(lk::to_string(a)) + "`";
    } else if (a.spacing() != b.spacing()) {
      d.message = "printed `" + lk::to_string(b) + "` with other spacing";
    } else {
      d.message = "printed `" + lk::to_string(b) + "` with another span";
    }
    return true;
  }
  if (lexed.size() == printed.size()) return false;
  if (lexed.size() > printed.size()) {
    // Here `n` is the printed size, so `lexed[n]` exists and is the first token without a
    // counterpart: with 5 lexed and 3 printed it is `lexed[3]`.
    d.span = lexed[n].span();
    d.message = "tokens missing from the output from `" + excerpt(lk::to_string(lexed[n])) + "`";
  } else {
    d.span = end;
    d.message = "extra tokens printed: `" + excerpt(lk::to_string(printed[n])) + "`";
  }
  return true;
}

// A group counts as one token plus its contents, not as two delimiters: `f(a, b)` is 2 at the top
// level and 3 inside, so 5.
size_t count_tokens(const TokenVec& tokens) {
  size_t n = tokens.size();
  for (const TokenTree& t : tokens) {
    if (t.is_group()) n += count_tokens(t.stream());
  }
  return n;
}

// Every Verbatim node below `node`, for the report.
void find_verbatim(const Node& node, lk::Vec<const Node*>& out) {
  if (node.kind == NodeKind::Verbatim) out.push_back(&node);
  for (const lk::Child& c : node.children) {
    // A child need not hold a node, hence the test before descending.
    if (c.node()) find_verbatim(*c.node(), out);
  }
}

// The steady clock never runs backwards, so changes to the system time cannot distort the sums.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the failure and counts its message for the summary, but leaves `totals.failed` alone:
// each caller raises that itself.
void fail(Totals& totals, const std::string& path, const std::string& where,
          const std::string& message) {
  std::printf("%s:%s: %s\n", path.c_str(), where.c_str(), message.c_str());
  ++totals.failures_by_message[message];
}

// ---- editions -------------------------------------------------------------------------------

// The `edition` of the `[package]` (or `[workspace.package]` when `workspace` is set) section of a
// manifest's text: "2015", "2021"…, "workspace" for `edition.workspace = true`, or "" for none.
std::string manifest_edition(const std::string& text, bool workspace) {
  const std::string_view wanted = workspace ? "[workspace.package]" : "[package]";
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("[")) {
      // Each line that starts with `[` decides this anew, so a following `[dependencies]` ends the
      // section and its keys are not looked at.
      inside = line == wanted;
      continue;
    }
    if (!inside || !line.starts_with("edition")) continue;
    // 7 is the length of `edition`. For `edition = "2021"` the rest is ` = "2021"`, with quotes at
    // 3 and 8, so the 4 characters from index 4 are returned.
    std::string_view rest = line.substr(7);
    if (rest.starts_with(".workspace")) return "workspace";
    const size_t quote = rest.find('"');
    if (quote == std::string_view::npos) continue;
    const size_t close = rest.find('"', quote + 1);
    if (close != std::string_view::npos)
      return std::string(rest.substr(quote + 1, close - quote - 1));
  }
  return "";
}

// An empty name and one not listed here both end up as 2015.
lk::Edition edition_named(std::string_view name) {
  if (name == "2018") return lk::Edition::E2018;
  if (name == "2021") return lk::Edition::E2021;
  if (name == "2024") return lk::Edition::E2024;
  return lk::Edition::E2015;  // Cargo's default, for a manifest that names none
}

// The edition of the crate a file belongs to: the nearest Cargo.toml above it that has a
// `[package]`, and the workspace's manifest further up when the package inherits its edition.
// Files outside any crate are read as edition 2021.
class Editions {
 public:
  lk::Edition of(const std::string& file) {
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    // Files in one folder share their nearest manifest, so the folder is the cache key and the
    // manifests are read once for it, not once per file.
    const std::string key = dir.string();
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    const lk::Edition edition = find(dir);
    cache_.emplace(key, edition);
    return edition;
  }

 private:
  lk::Edition find(std::filesystem::path dir) {
    bool inherited = false;
    for (; !dir.empty(); dir = dir.parent_path()) {
      std::string text;
      if (read_file((dir / "Cargo.toml").string(), text)) {
        // A manifest without a `[package]`, such as one that only lists workspace members, does
        // not decide the edition, and the walk goes on upwards.
        const bool package = text.find("[package]") != std::string::npos;
        if (inherited || package) {
          const std::string name = manifest_edition(text, inherited);
          if (name == "workspace") {
            inherited = true;
          } else if (!inherited || !name.empty()) {
            return edition_named(name);
          }
        }
      }
      // The parent of a root folder is the root itself, so the loop's test for an empty path would
      // never end the walk for an absolute path.
      if (dir == dir.parent_path()) break;
    }
    return lk::Edition::E2021;
  }

  std::unordered_map<std::string, lk::Edition> cache_;
};

// Whether an excluded file would pass after all (then its exclusion has lost its reason).
bool round_trips_quietly(const std::string& path, lk::Edition edition) {
  std::string source;
  if (!read_file(path, source)) return false;
  lk::SourceMap map;
  lk::Result<TokenVec> lexed = lk::lex(source, map, edition);
  if (!lexed) return false;
  lk::Result<lk::NodePtr> file = lk::parse_file(*lexed);
  return file && lk::to_tokens(**file) == *lexed;
}

// Runs the stages in order, each on the result of the one before. The first failure up to the
// shape check raises `failed` once and returns; a file that gets past it is `ok`, whatever the
// verbatim and rename reports below say.
void run_file(const std::string& path, lk::Edition edition, const Options& options,
              Totals& totals) {
  std::string source;
  if (!read_file(path, source)) {
    ++totals.failed;
    fail(totals, path, "?", "cannot read the file");
    return;
  }
  lk::SourceMap map;
  // Started after the file is read, so disk time stays out of the figures.
  auto t0 = std::chrono::steady_clock::now();
  lk::Result<TokenVec> lexed = lk::lex(source, map, edition);
  totals.lex_seconds += seconds_since(t0);
  if (!lexed) {
    ++totals.failed;
    fail(totals, path, position(map, lexed.error().messages.front().start),
         "does not lex: " + lexed.error().text());
    return;
  }
  auto t1 = std::chrono::steady_clock::now();
  lk::Result<lk::NodePtr> file = lk::parse_file(*lexed);
  totals.parse_seconds += seconds_since(t1);
  if (!file) {
    ++totals.failed;
    fail(totals, path, position(map, file.error().messages.front().start), file.error().text());
    return;
  }
  auto t2 = std::chrono::steady_clock::now();
  TokenVec printed = lk::to_tokens(**file);
  totals.print_seconds += seconds_since(t2);
  // Reached only by files that lexed and parsed.
  totals.tokens += count_tokens(*lexed);

  Difference d;
  if (first_difference(*lexed, printed, Span::call_site(), d)) {
    ++totals.failed;
    fail(totals, path, position(map, d.span), d.message);
    return;
  }
  if (std::optional<lk::ShapeFault> fault = lk::check_shapes(**file)) {
    ++totals.failed;
    fail(totals, path, position(map, lk::first_span(*fault->node)),
         "shape check: " + fault->message);
    return;
  }
  // Placed after the checks above, so the node counts cover only files that passed them.
  lk::count_nodes(**file, totals.counts);
  lk::Vec<const Node*> verbatim;
  find_verbatim(**file, verbatim);
  for (const Node* v : verbatim) {
    std::printf("%s:%s: unparsed tokens: `%s`\n", path.c_str(),
                position(map, lk::first_span(*v)).c_str(),
                excerpt(lk::to_string(lk::to_tokens(*v))).c_str());
  }
  totals.verbatim += verbatim.size();
  if (options.rename) {
    // However many failures come back, the file counts once and only the first is printed.
    lk::Vec<lk::rename_check::Failure> failures = lk::rename_check::check(**file);
    if (!failures.empty()) {
      ++totals.rename_failed;
      std::printf("%s:%s: rename: %s\n", path.c_str(), position(map, failures[0].span).c_str(),
                  failures[0].message.c_str());
    }
  }
  ++totals.ok;
}

void print_summary(const Options& options, const Totals& totals,
                   const lk::Vec<Exclusion>& exclusions) {
  if (!totals.failures_by_message.empty()) {
    // Copied into a vector because a hash map has no order to sort. Ties on the count fall back to
    // the message, which keeps the output the same from run to run.
    lk::Vec<std::pair<std::string, size_t>> by_message(totals.failures_by_message.begin(),
                                                       totals.failures_by_message.end());
    std::sort(by_message.begin(), by_message.end(), [](const auto& a, const auto& b) {
      return a.second > b.second || (a.second == b.second && a.first < b.first);
    });
    std::printf("\nfailures by message:\n");
    for (size_t i = 0; i < by_message.size() && i < 30; ++i) {
      std::printf("  %6zu  %s\n", by_message[i].second, excerpt(by_message[i].first, 100).c_str());
    }
  }
  for (const Exclusion& e : exclusions) {
    if (!e.used) std::printf("exclusion matched no file: %s\n", e.path.c_str());
  }
  if (options.counts) {
    std::printf("\nnodes built:\n");
    std::string never;
    // A kind's numeric value is its index in `counts`, so the kinds must run from 0 without gaps.
    for (size_t k = 0; k < lk::kNodeKindCount; ++k) {
      std::string_view name = lk::kind_name(static_cast<NodeKind>(k));
      if (totals.counts[k] == 0) {
        never += ' ';
        never += name;
        continue;
      }
      // The name is a string_view, which need not end in a null character, so its length is passed
      // as the precision.
      std::printf("  %-22.*s %zu\n", static_cast<int>(name.size()), name.data(), totals.counts[k]);
    }
    if (!never.empty()) std::printf("kinds never built:%s\n", never.c_str());
  }
  if (options.time) {
    // Lexing is left out of the rate: 3,000,000 tokens with 0.6 s of parsing and 0.4 s of printing
    // show as 3.0 M tokens/s. The sum is 0 when no file got as far as the parser, hence the guard
    // on the division.
    double parse_print = totals.parse_seconds + totals.print_seconds;
    std::printf(
        "\ntokens: %zu; lex %.3f s, parse %.3f s, print %.3f s; parse+print %.1f M tokens/s\n",
        totals.tokens, totals.lex_seconds, totals.parse_seconds, totals.print_seconds,
        parse_print > 0 ? totals.tokens / parse_print / 1e6 : 0.0);
  }
  std::printf("\nfiles: %zu ok, %zu failed, %zu excluded (%zu of them round-trip after all)\n",
              totals.ok, totals.failed, totals.excluded, totals.stale_exclusions);
  if (options.rename) std::printf("rename check failed in %zu files\n", totals.rename_failed);
  std::printf("unparsed token runs outside macro bodies and attribute arguments: %zu\n",
              totals.verbatim);
}

}  // namespace

// Collects the options, expands the inputs into a sorted file list, runs each file and prints the
// summary. Exits with 0 when all is well, 1 when the corpus has findings, and 2 when the
// arguments, the exclusion list or an input cannot be used.
int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--rename") {
      options.rename = true;
    } else if (arg == "--counts") {
      options.counts = true;
    } else if (arg == "--time") {
      options.time = true;
    } else if (arg == "--exclude" && i + 1 < argc) {
      // Steps over the value so that the loop does not take it for an input. A repeated
      // `--exclude` replaces the earlier list.
      options.exclude_list = argv[++i];
    } else if (arg.starts_with("-")) {
      // An `--exclude` with nothing after it lands here too, since the branch above asks for a
      // following argument.
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      options.inputs.emplace_back(arg);
    }
  }
  if (options.inputs.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  lk::Vec<Exclusion> exclusions;
  if (!options.exclude_list.empty() && !read_exclusions(options.exclude_list, exclusions)) {
    return 2;
  }

  lk::Vec<std::string> files;
  for (const std::string& input : options.inputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      for (auto it = std::filesystem::recursive_directory_iterator(input, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The extension filter applies only to files found in folders; a file named on the command
        // line is taken whatever its extension.
        if (it->is_regular_file(ec) && it->path().extension() == ".rs") {
          files.push_back(it->path().string());
        }
      }
    } else if (std::filesystem::exists(input, ec)) {
      files.push_back(input);
    } else {
      std::fprintf(stderr, "roundtrip: no such file or folder: %s\n", input.c_str());
      return 2;
    }
    // A folder walk that stops on an error ends the run, so a partly read folder cannot pass for a
    // complete one.
    if (ec) {
      std::fprintf(stderr, "roundtrip: %s: %s\n", input.c_str(), ec.message().c_str());
      return 2;
    }
  }
  // Directory iteration has no specified order; sorting makes the reports comparable between runs
  // and machines. Duplicates stay, so a file given twice is run twice.
  std::sort(files.begin(), files.end());

  Totals totals;
  Editions editions;
  for (const std::string& path : files) {
    const lk::Edition edition = editions.of(path);
    if (Exclusion* e = find_exclusion(exclusions, path)) {
      // Must be set before print_summary, which reports unmarked entries as matching no file.
      e->used = true;
      ++totals.excluded;
      if (round_trips_quietly(path, edition)) {
        ++totals.stale_exclusions;
        std::printf("%s: excluded (%s), yet it round-trips: drop the exclusion\n", path.c_str(),
                    e->reason.c_str());
      }
      continue;
    }
    run_file(path, edition, options, totals);
  }
  print_summary(options, totals, exclusions);
  // Unparsed tokens and stale exclusions fail the run even when no file failed. An exclusion that
  // matched no file is only reported.
  bool clean = totals.failed == 0 && totals.rename_failed == 0 && totals.verbatim == 0 &&
               totals.stale_exclusions == 0;
  return clean ? 0 : 1;
}
