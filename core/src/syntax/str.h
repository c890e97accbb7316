// Str: a view of UTF-8 text that someone else owns, as the core reads token texts, keywords,
// templates and messages. The standard <string_view> was the last heavy standard header of every
// unit of the macro crate's build (0.09 s of each unit's parse, with what it pulls in); the core
// uses a small part of it.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "syntax/portable.h"

namespace lk {

class Text;

class Str {
  // What converts to a Str through `data()` and `size()`: the standard string and view, for tests
  // and tools. Text converts itself.
  template <class S>
  using TextLike = std::enable_if_t<
      !std::is_same_v<S, Text> && !std::is_same_v<S, Str> &&
      std::is_convertible_v<decltype(std::declval<const S&>().data()), const char*>>;

 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr Str(const char* text) : data_(text), size_(c_string_length(text)) {}
  constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  template <class S, class = TextLike<S>>
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr Str(const S& text) : data_(text.data()), size_(text.size()) {}
  // Into any string type built from bytes and a count, without this header naming one.
  template <class String, class = std::enable_if_t<!std::is_same_v<String, Text>>,
            class = decltype(String(static_cast<const char*>(nullptr), size_t()))>
  operator String() const {  // NOLINT(google-explicit-constructor)
    return String(data_, size_);
  }

  constexpr const char* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }

  // The bytes from `at` on, at most `count` of them; from past the end, none.
  constexpr Str substr(size_t at, size_t count = npos) const {
    if (at > size_) at = size_;
    const size_t rest = size_ - at;
    return Str(data_ + at, count < rest ? count : rest);
  }
  constexpr void remove_prefix(size_t count) {
    data_ += count;
    size_ -= count;
  }
  constexpr size_t find(char c, size_t from = 0) const {
    if (!constant_evaluated()) {
      if (from >= size_) return npos;
      const void* at = find_byte(data_ + from, c, size_ - from);
      return at ? static_cast<size_t>(static_cast<const char*>(at) - data_) : npos;
    }
    for (size_t i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(Str part, size_t from = 0) const {
    for (size_t i = from; i + part.size_ <= size_; ++i) {
      if (same_bytes(data_ + i, part.data_, part.size_)) return i;
    }
    return npos;
  }
  constexpr size_t rfind(char c) const {
    for (size_t i = size_; i-- > 0;) {
      if (data_[i] == c) return i;
    }
    return npos;
  }

  friend constexpr bool operator==(Str a, Str b) {
    return a.size_ == b.size_ && same_bytes(a.data_, b.data_, a.size_);
  }
  friend constexpr bool operator!=(Str a, Str b) { return !(a == b); }
  // Against the standard string and view exactly, which would otherwise meet theirs and ours in a
  // tie.
  template <class S, class = TextLike<S>>
  friend constexpr bool operator==(Str a, const S& b) {
    return a == Str(b);
  }
  template <class S, class = TextLike<S>>
  friend constexpr bool operator==(const S& a, Str b) {
    return Str(a) == b;
  }
  template <class S, class = TextLike<S>>
  friend constexpr bool operator!=(Str a, const S& b) {
    return !(a == Str(b));
  }
  template <class S, class = TextLike<S>>
  friend constexpr bool operator!=(const S& a, Str b) {
    return !(Str(a) == b);
  }
  // Byte order, then length, as the standard view orders.
  friend constexpr bool operator<(Str a, Str b) {
    const size_t common = a.size_ < b.size_ ? a.size_ : b.size_;
    for (size_t i = 0; i < common; ++i) {
      const auto x = static_cast<unsigned char>(a.data_[i]);
      const auto y = static_cast<unsigned char>(b.data_[i]);
      if (x != y) return x < y;
    }
    return a.size_ < b.size_;
  }
  // Onto any stream with `write` (tests print views in their failure messages).
  template <class Stream, class = decltype(static_cast<Stream*>(nullptr)->write(
                              static_cast<const char*>(nullptr), 0))>
  friend Stream& operator<<(Stream& stream, Str text) {
    stream.write(text.data_, static_cast<long>(text.size_));
    return stream;
  }

 private:
  // The library's compare where it runs, a loop where the compiler evaluates it.
  static constexpr bool same_bytes(const char* a, const char* b, size_t count) {
    if (!constant_evaluated()) return count == 0 || bytes_equal(a, b, count);
    for (size_t i = 0; i < count; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Prefix and suffix tests (the core is C++17, whose standard view has neither).
constexpr bool starts_with(Str text, Str prefix) { return text.substr(0, prefix.size()) == prefix; }

constexpr bool ends_with(Str text, Str suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace lk
