// Finding the line feeds of an entry file's bytes quickly: 64 bytes at a
// time into a bit mask, so that a short line costs a few instructions rather
// than a call to memchr.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrelo {

class LineFeedFinder {
 public:
  static constexpr std::size_t kNone = std::string_view::npos;

  explicit LineFeedFinder(std::string_view data) : data_(data) {}

  // The position of the first line feed after the one returned last (from
  // the start at first), or kNone.
  std::size_t Next() {
    while (mask_ == 0) {
      if (!LoadNextBlock()) return kNone;
    }
    const auto bit = static_cast<std::size_t>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return blockStart_ + bit;
  }

  // The number of line feeds after the one returned last.
  std::size_t CountRest();

 private:
  // Loads the mask of the block after the current one; false at the end.
  bool LoadNextBlock();

  std::string_view data_;
  std::size_t blockStart_ = 0;
  bool started_ = false;
  std::uint64_t mask_ = 0;  // line feeds of the block not returned yet
};

// The number of line feeds in `data`.
std::size_t CountLineFeeds(std::string_view data);

}  // namespace tavrelo
