// The bytes of a whole file in memory that is not zeroed before it is read
// into: a large entry file is read without touching its memory twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tavrelo::common {

class FileBytes {
 public:
  // The bytes filled are always followed by this many readable bytes, zero
  // after each fill, so that a search a block at a time may read past them.
  static constexpr std::size_t kPadding = 64;

  std::string_view view() const { return {data_.get(), size_}; }

  void Clear() { size_ = 0; }

  // The bytes filled, to rewrite in place.
  char* data() { return data_.get(); }

  // Keeps the first `size` bytes filled (no more than there are).
  void Truncate(std::size_t size);

  // Makes room for `capacity` bytes in all without zeroing them.
  void Reserve(std::size_t capacity);

  // Free memory after the bytes filled so far, at least one byte; its size
  // goes to `available`.
  char* Room(std::size_t& available);

  // Counts `count` more bytes, written into Room, as filled.
  void Filled(std::size_t count);

  // Grows, doubling, until at least `minimum` bytes are free after the
  // bytes filled.
  void EnsureRoom(std::size_t minimum);

  // Moves the bytes after the first `count` to the front.
  void DropFront(std::size_t count);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tavrelo::common
