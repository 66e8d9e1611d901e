// The bytes of a whole file in memory that is not zeroed first.
#include "common/file_bytes.h"

#include <cstring>

namespace tavrelo::common {

void FileBytes::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char[]> larger(new char[capacity + kPadding]);
  if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
  data_ = std::move(larger);
  capacity_ = capacity;
  std::memset(data_.get() + size_, 0, kPadding);
}

void FileBytes::Filled(std::size_t count) {
  size_ += count;
  std::memset(data_.get() + size_, 0, kPadding);
}

char* FileBytes::Room(std::size_t& available) {
  // A file that grows while it is read doubles the memory.
  EnsureRoom(1);
  available = capacity_ - size_;
  return data_.get() + size_;
}

void FileBytes::EnsureRoom(std::size_t minimum) {
  if (capacity_ - size_ >= minimum) return;
  std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
  while (capacity - size_ < minimum) capacity *= 2;
  Reserve(capacity);
}

void FileBytes::Truncate(std::size_t size) {
  if (size >= size_) return;
  size_ = size;
  std::memset(data_.get() + size_, 0, kPadding);
}

void FileBytes::DropFront(std::size_t count) {
  if (count == 0) return;
  std::memmove(data_.get(), data_.get() + count, size_ - count);
  size_ -= count;
}

}  // namespace tavrelo::common
