// Answers remembered for short entry tails (the group key line and the
// shared flag line of an entry), found by the tail's bytes. An entry file
// repeats a few tails many times, so a query decodes each one once; the
// finder of tails looks the answers up itself, with a vector compare.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavrelo {

enum class TailAnswer : std::uint8_t { kUnknown, kNo, kYes };

class TailAnswers {
 public:
  // Tails of up to this many bytes are remembered.
  static constexpr std::size_t kShortTail = 32;
  static constexpr std::size_t kSlots = 256;
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

  struct alignas(32) Slot {
    std::array<unsigned char, kShortTail> bytes{};  // zero after the tail
    std::uint32_t size = kEmpty;
    TailAnswer answer = TailAnswer::kUnknown;
  };

  // `tail` is followed by kShortTail readable bytes.
  TailAnswer Find(std::string_view tail) const {
    if (tail.size() > kShortTail) return TailAnswer::kUnknown;
    const Padded padded = PaddedOf(tail);
    for (std::size_t slot =
             SlotOf(padded.words[0], padded.words[1], tail.size());
         ; slot = (slot + 1) % kSlots) {
      const Slot& candidate = slots_[slot];
      if (candidate.size == kEmpty) return TailAnswer::kUnknown;
      if (candidate.size == tail.size() &&
          std::memcmp(candidate.bytes.data(), padded.words.data(),
                      kShortTail) == 0) {
        return candidate.answer;
      }
    }
  }

  // Remembers the answer for a short tail not remembered yet.
  void Remember(std::string_view tail, bool yes);

  // Where the search for a tail begins, from its first 16 bytes (zero after
  // its end) read as little-endian words, and its size.
  static std::size_t SlotOf(std::uint64_t first, std::uint64_t second,
                            std::size_t size) {
    const std::uint64_t hash =
        (first + size) * 0x9E3779B97F4A7C15u ^ second * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>(hash >> 56);
  }

  const Slot* slots() const { return slots_.get(); }

 private:
  struct Padded {
    std::array<std::uint64_t, kShortTail / 8> words;
  };

  // The low `bytes` bytes of a little-endian word (all of them from 8 on).
  static std::uint64_t LowBytes(std::ptrdiff_t bytes) {
    if (bytes <= 0) return 0;
    if (bytes >= 8) return ~std::uint64_t{0};
    return (std::uint64_t{1} << (8 * bytes)) - 1;
  }

  static Padded PaddedOf(std::string_view tail) {
    Padded padded{};
    if constexpr (std::endian::native == std::endian::little) {
      // Whole words, read past the tail's end, and the bytes after it
      // masked off: no call, no loop over bytes.
      std::memcpy(padded.words.data(), tail.data(), kShortTail);
      for (std::size_t i = 0; i < padded.words.size(); ++i) {
        padded.words[i] &= LowBytes(static_cast<std::ptrdiff_t>(tail.size()) -
                                    static_cast<std::ptrdiff_t>(8 * i));
      }
    } else {
      std::memcpy(padded.words.data(), tail.data(), tail.size());
    }
    return padded;
  }

  // 16 KiB: on the heap, not on the stack of a caller's thread.
  std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(kSlots);
  std::size_t used_ = 0;
};

}  // namespace tavrelo
