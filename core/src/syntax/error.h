// Errors as values: every fallible step returns `Result<T>`; the first error ends the expansion
// and leaves as `::core::compile_error!` invocations spanned from `start` to `end`.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "syntax/str.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {

// What went wrong, for the code that decides what to do next: control flow tests the kind, never
// the message text, which is for the user alone.
enum class ErrorKind : uint8_t {
  Syntax,   // the input is not what the grammar or the macro accepts
  TooDeep,  // nesting past a budget (groups, grammar recursion, tree height)
};

// The message of every ErrorKind::TooDeep error.
inline constexpr Str kTooDeep = "too deeply nested";

struct Message {
  Text text;
  Span start;
  Span end;
};

struct Error {
  Vec<Message> messages;  // never empty
  ErrorKind kind = ErrorKind::Syntax;

  Error() = default;
  Error(Error&& other) noexcept;
  Error(const Error& other);
  Error& operator=(Error&& other) noexcept;
  Error& operator=(const Error& other);
  ~Error();

  // Start and end both at `span`.
  static Error at(Span span, Text text);
  // From the first top-level tree to the last; an empty sequence points at the call site.
  static Error spanned_to(const TokenVec& tokens, Text text);
  static Error spanned_to(const TokenTree& token, Text text);
  static Error between(Span start, Span end, Text text);
  // The same for a fixed message, which most are: its text is made out of line, so that a call
  // site is a call and not a string built in place, with its clean-up when the call throws.
  static Error at(Span span, const char* text);
  static Error spanned_to(const TokenVec& tokens, const char* text);
  static Error spanned_to(const TokenTree& token, const char* text);
  static Error between(Span start, Span end, const char* text);
  // "too deeply nested" at `span`, of kind TooDeep.
  static Error too_deep(Span span);

  bool is(ErrorKind k) const { return kind == k; }

  const Text& text() const { return messages.front().text; }
};

// `::core::compile_error! { "…" }` for each message, the path at the start span and the literal
// with its braces at the end span, so that rustc underlines the whole range.
TokenVec to_compile_errors(const Error& error);

// A string literal token whose value is `text`, escaped as Rust writes string literals.
Text string_literal_text(Str text);

// A broken internal invariant: never a user's mistake. It travels to the extern "C" boundary, which
// hands the message to the Rust side to panic with; nothing below the boundary catches it.
struct InternalError {
  Text message;
};
[[noreturn]] void internal_error(Text message);
[[noreturn]] void internal_error(const char* message);
// The internal error of reading the value of a failed Result, or the error of a successful one.
[[noreturn]] void bad_result_access(bool wanted_value);

namespace detail {
// An error in a box of its own: a result carries one pointer for its error path, so that every
// step's result is a word beside its value and destroying a successful one is a test of it.
Error* box_error(Error&& error);
Error* box_error(const Error& error);
void free_error(Error* error);
// The box of a failed result on its way to the caller's result, which adopts it as it is; freed
// should it never arrive.
class PassedError {
 public:
  explicit PassedError(Error* box) : box_(box) {}
  PassedError(PassedError&& other) noexcept : box_(other.box_) { other.box_ = nullptr; }
  PassedError(const PassedError&) = delete;
  PassedError& operator=(const PassedError&) = delete;
  PassedError& operator=(PassedError&&) = delete;
  ~PassedError() {
    if (box_) free_error(box_);
  }
  Error* adopt() {
    Error* box = box_;
    box_ = nullptr;
    return box;
  }

 private:
  Error* box_;
};
}  // namespace detail

template <class T>
class [[nodiscard]] Result {
 public:
  // The value is built in place from what the caller returns (`return node;` moves the node
  // straight in), with no temporary of T for every return site to destroy.
  template <class U = T, class = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                                  !std::is_same_v<std::decay_t<U>, Error> &&
                                                  !std::is_same_v<std::decay_t<U>, Result>>>
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(U&& value) : value_(std::forward<U>(value)), ok_(true) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Error&& error) : error_(detail::box_error(std::move(error))) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(const Error& error) : error_(detail::box_error(error)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(detail::PassedError&& error) : error_(error.adopt()) {}
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      error_ = other.error_;
      other.error_ = nullptr;
    }
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      error_ = other.error_ ? detail::box_error(*other.error_) : nullptr;
    }
  }
  Result& operator=(Result&& other) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>,
                  "rebuilt in place: a throw would lose it");
    if (this != &other) {
      this->~Result();
      new (this) Result(std::move(other));
    }
    return *this;
  }
  ~Result() {
    if (ok_) {
      value_.~T();
    } else if (error_) {
      detail::free_error(error_);
    }
  }

  explicit operator bool() const { return ok_; }
  bool ok() const { return ok_; }
  // Reading the value of an error, or the error of a value, is an internal error, not undefined
  // behaviour: a generator that forgot a check fails loudly at the boundary.
  T& value() & { return checked_value(); }
  const T& value() const& { return checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return checked_value(); }
  const T& operator*() const& { return checked_value(); }
  T* operator->() { return &checked_value(); }
  const T* operator->() const { return &checked_value(); }
  const Error& error() const& { return checked_error(); }
  Error&& error() && { return std::move(checked_error()); }
  // The error, box and all, for the caller's own result; this one is left empty.
  detail::PassedError pass_error() && {
    checked_error();
    return std::move(*this).passed_unchecked();
  }

  // For LK_TRY and LK_CHECK alone, which have just tested the result: a second test in every
  // grammar step was about 3 % of the core's object code. A box already handed on stays null, and
  // reading it is caught where it is read.
  T&& tried_value() && { return std::move(value_); }
  detail::PassedError tried_error() && { return std::move(*this).passed_unchecked(); }

 private:
  T& checked_value() {
    if (!ok_) bad_result_access(true);
    return value_;
  }
  const T& checked_value() const {
    if (!ok_) bad_result_access(true);
    return value_;
  }
  detail::PassedError passed_unchecked() {
    Error* box = error_;
    error_ = nullptr;
    return detail::PassedError(box);
  }
  Error& checked_error() const {
    if (ok_) bad_result_access(false);
    if (!error_) internal_error("the error of a result was read after it was handed on");
    return *error_;
  }

  union {
    T value_;
    Error* error_;  // when !ok_; null once passed on
  };
  bool ok_ = false;
};

// The result of a step that yields nothing but may fail.
struct Unit {};

// A step that yields nothing is its error's box alone, null for success: the test after each
// step then reads the word its destructor reads, and where the step succeeded the compiler drops
// the destructor, which the grammar's hundreds of steps each had as a call. Once its error is
// handed on, it reads as a success.
template <>
class [[nodiscard]] Result<Unit> {
 public:
  Result(Unit /*unit*/) noexcept {}  // NOLINT(google-explicit-constructor)
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Error&& error) : error_(detail::box_error(std::move(error))) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(const Error& error) : error_(detail::box_error(error)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(detail::PassedError&& error) noexcept : error_(error.adopt()) {}
  Result(Result&& other) noexcept : error_(other.error_) { other.error_ = nullptr; }
  Result(const Result& other) : error_(other.error_ ? detail::box_error(*other.error_) : nullptr) {}
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      Error* old = error_;
      error_ = other.error_;
      other.error_ = nullptr;
      if (old) detail::free_error(old);
    }
    return *this;
  }
  ~Result() {
    if (error_) detail::free_error(error_);
  }

  explicit operator bool() const { return error_ == nullptr; }
  bool ok() const { return error_ == nullptr; }
  Unit value() const {
    if (error_) bad_result_access(true);
    return {};
  }
  const Error& error() const& { return checked_error(); }
  Error&& error() && { return std::move(checked_error()); }
  detail::PassedError pass_error() && {
    checked_error();
    return std::move(*this).tried_error();
  }
  // For LK_TRY and LK_CHECK, which have just tested the result.
  Unit tried_value() && { return {}; }
  detail::PassedError tried_error() && {
    Error* box = error_;
    error_ = nullptr;
    return detail::PassedError(box);
  }

 private:
  Error& checked_error() const {
    if (!error_) bad_result_access(false);
    return *error_;
  }

  Error* error_ = nullptr;
};

using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace lk

// Unwraps a result into `decl` or returns its error from the enclosing function:
//   LK_TRY(auto ty, parse_type(input));
#define LK_CONCAT_INNER(a, b) a##b
#define LK_CONCAT(a, b) LK_CONCAT_INNER(a, b)
#define LK_TRY(decl, expr) LK_TRY_IMPL(decl, expr, LK_CONCAT(lk_try_, __LINE__))
#define LK_TRY_IMPL(decl, expr, tmp)             \
  auto tmp = (expr);                             \
  if (!tmp) return std::move(tmp).tried_error(); \
  decl = std::move(tmp).tried_value()
// Returns the error of a `Status` (or any result whose value is not needed).
#define LK_CHECK(expr) LK_CHECK_IMPL(expr, LK_CONCAT(lk_check_, __LINE__))
#define LK_CHECK_IMPL(expr, tmp)                   \
  do {                                             \
    auto tmp = (expr);                             \
    if (!tmp) return std::move(tmp).tried_error(); \
  } while (0)
