// Copies, joins and growth of owned text.
#include "syntax/text.h"

namespace lk {

// The member initializers have already made this an empty local text, so `append` keeps up to 15
// bytes in place and goes to the heap beyond that.
Text::Text(Str text) { append(text.data(), text.size()); }

Text::Text(const char* text) : Text(Str(text)) {}

Text::Text(const Text& other) : Text(other.view()) {}

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    // Only the length is reset, so a block that is already large enough gets reused.
    size_ = 0;
    append(other.data_, other.size_);
  }
  return *this;
}

// `+=` returns an lvalue reference; without the move the result would be copied.
Text operator+(Text text, const Text& more) { return std::move(text += more.view()); }
Text operator+(Text text, Str more) { return std::move(text += more); }
Text operator+(Text text, const char* more) { return std::move(text += more); }
Text operator+(Text text, char c) { return std::move(text += c); }
Text operator+(Str text, const Text& more) { return Text(text) += more.view(); }
Text operator+(const char* text, const Text& more) { return Text(text) += more.view(); }

void Text::grow_and_append(const char* bytes, size_t count) {
  // From 15 bytes of capacity with 10 used, adding 10 gives 30, while adding 40 gives 50.
  const size_t doubled = 2 * capacity();
  regrow(doubled < size_ + count ? size_ + count : doubled, bytes, count);
}

void Text::regrow(size_t capacity, const char* bytes, size_t count) {
  char* grown = new char[capacity];
  copy_bytes(grown, data_, size_);
  if (count != 0) copy_bytes(grown + size_, bytes, count);
  if (!is_local()) delete[] data_;
  data_ = grown;
  // `capacity_` shares its storage with `local_`, so it is written only after the local bytes have
  // been copied out.
  capacity_ = capacity;
  size_ += count;
}

Text decimal(size_t n) {
  char digits[24];
  size_t at = sizeof digits;
  // Digits fill the buffer from its end; testing after the first pass makes 0 print as "0".
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(Str(digits + at, sizeof digits - at));
}

}  // namespace lk
