// Growth of owned text.
#include "syntax/text.h"

namespace lk {

void Text::grow_and_append(const char* bytes, size_t count) {
  size_t capacity = 2 * this->capacity();
  if (capacity < size_ + count) capacity = size_ + count;
  // The old bytes go last: `bytes` may lie among them (`text += text`).
  char* grown = new char[capacity];
  __builtin_memcpy(grown, data_, size_);
  __builtin_memcpy(grown + size_, bytes, count);
  if (!is_local()) delete[] data_;
  data_ = grown;
  capacity_ = capacity;
  size_ += count;
}

void Text::reserve(size_t capacity) {
  if (capacity <= this->capacity()) return;
  char* grown = new char[capacity];
  __builtin_memcpy(grown, data_, size_);
  if (!is_local()) delete[] data_;
  data_ = grown;
  capacity_ = capacity;
}

Text decimal(size_t n) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(std::string_view(digits + at, sizeof digits - at));
}

}  // namespace lk
