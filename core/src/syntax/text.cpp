// Growth of owned text.
#include "syntax/text.h"

#include <cstring>

namespace lk {

void Text::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  char* grown = new char[capacity];
  if (size_ != 0) std::memcpy(grown, data_, size_);
  delete[] data_;
  data_ = grown;
  capacity_ = capacity;
}

void Text::append(const char* bytes, size_t count) {
  if (count == 0) return;
  if (size_ + count <= capacity_) {
    std::memmove(data_ + size_, bytes, count);
    size_ += count;
    return;
  }
  size_t capacity = capacity_ < 16 ? 16 : capacity_ * 2;
  if (capacity < size_ + count) capacity = size_ + count;
  // The old buffer goes last: `bytes` may lie inside it (`text += text`).
  char* grown = new char[capacity];
  if (size_ != 0) std::memcpy(grown, data_, size_);
  std::memcpy(grown + size_, bytes, count);
  delete[] data_;
  data_ = grown;
  size_ += count;
  capacity_ = capacity;
}

void Text::release() {
  delete[] data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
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
