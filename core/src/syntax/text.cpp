// Growth of owned text.
#include "syntax/text.h"

namespace lk {

void Text::regrow(size_t capacity, const char* bytes, size_t count) {
  char* grown = new char[capacity];
  copy_bytes(grown, data_, size_);
  if (count != 0) copy_bytes(grown + size_, bytes, count);
  if (!is_local()) delete[] data_;
  data_ = grown;
  capacity_ = capacity;
  size_ += count;
}

Text decimal(size_t n) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(Str(digits + at, sizeof digits - at));
}

}  // namespace lk
