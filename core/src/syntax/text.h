// Text: the owned text of messages and of source being printed. The core does without the
// standard <string>: every unit of the macro crate's build paid for parsing it (and <iterator>,
// which pulls it in) again, about half of a unit's fixed cost.
#pragma once

#include <cstddef>
#include <utility>

#include "syntax/str.h"

namespace lk {

// Owned, growable UTF-8 text. Read it as a `Str`; build it with `+=` and `+`. Up to
// 15 bytes live in the object itself, as most identifiers the generators make do.
class Text {
 public:
  Text() = default;
  // The copies and the joins are calls (text.cpp): they are made once a message or a generated
  // name, and compiled inline they were a copy in every unit of the macro crate's build.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Text(Str text);
  // NOLINTNEXTLINE(google-explicit-constructor)
  Text(const char* text);
  Text(const Text& other);
  Text(Text&& other) noexcept { take(other); }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~Text() { release(); }

  Str view() const { return {data_, size_}; }
  operator Str() const { return view(); }  // NOLINT(google-explicit-constructor)
  // Into any string type built from bytes and a count (the standard string, for tests and tools),
  // without this header naming one.
  template <class String, class = decltype(String(static_cast<const char*>(nullptr), size_t()))>
  operator String() const {  // NOLINT(google-explicit-constructor)
    return String(data_, size_);
  }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  char back() const { return data_[size_ - 1]; }

  void append(const char* bytes, size_t count) {
    if (count <= capacity() - size_) {
      if (count != 0) move_bytes(data_ + size_, bytes, count);
      size_ += count;
    } else {
      grow_and_append(bytes, count);
    }
  }
  void reserve(size_t capacity) {
    if (capacity > this->capacity()) regrow(capacity, nullptr, 0);
  }
  Text& operator+=(Str more) {
    append(more.data(), more.size());
    return *this;
  }
  Text& operator+=(char c) {
    if (size_ < capacity()) {
      data_[size_++] = c;
    } else {
      grow_and_append(&c, 1);
    }
    return *this;
  }

  // Every mix of owned text, views and literals, each exactly: a literal converts to a view and
  // to text alike, so fewer overloads would leave `text + "…"` ambiguous.
  friend Text operator+(Text text, const Text& more);
  friend Text operator+(Text text, Str more);
  friend Text operator+(Text text, const char* more);
  friend Text operator+(Text text, char c);
  friend Text operator+(Str text, const Text& more);
  friend Text operator+(const char* text, const Text& more);

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, Str b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == b; }
  friend bool operator==(Str a, const Text& b) { return a == b.view(); }
  friend bool operator==(const char* a, const Text& b) { return a == b.view(); }
  friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }
  friend bool operator!=(const Text& a, Str b) { return !(a == b); }
  friend bool operator!=(const Text& a, const char* b) { return !(a == b); }
  friend bool operator!=(Str a, const Text& b) { return !(a == b); }
  friend bool operator!=(const char* a, const Text& b) { return !(a == b); }
  friend bool operator<(const Text& a, const Text& b) { return a.view() < b.view(); }
  // Onto any stream with `write` (tests print texts in their failure messages).
  template <class Stream, class = decltype(static_cast<Stream*>(nullptr)->write(
                              static_cast<const char*>(nullptr), 0))>
  friend Stream& operator<<(Stream& stream, const Text& text) {
    stream.write(text.data(), static_cast<long>(text.size_));
    return stream;
  }

 private:
  static constexpr size_t kLocal = 15;

  bool is_local() const { return data_ == local_; }
  size_t capacity() const { return is_local() ? kLocal : capacity_; }
  // Out of line: the inline appends keep only the test for room.
  void grow_and_append(const char* bytes, size_t count);
  // Moves the bytes to a heap block of `capacity` and appends `count` more from `bytes`, which may
  // lie among the old ones (`text += text`): the old block is freed last.
  void regrow(size_t capacity, const char* bytes, size_t count);
  // Takes `other`'s bytes, leaving it empty; this one holds nothing of its own.
  void take(Text& other) {
    size_ = other.size_;
    if (other.is_local()) {
      data_ = local_;
      copy_bytes(local_, other.local_, sizeof local_);
    } else {
      data_ = other.data_;
      capacity_ = other.capacity_;
      other.data_ = other.local_;
    }
    other.size_ = 0;
  }
  void release() {
    if (!is_local()) delete[] data_;
    data_ = local_;
    size_ = 0;
  }

  char* data_ = local_;
  size_t size_ = 0;
  union {
    size_t capacity_;  // when the bytes are on the heap
    char local_[kLocal + 1] = {};
  };
};

// The decimal digits of `n`.
Text decimal(size_t n);

}  // namespace lk
