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
  // A slot holds a tail and the line feed that ends it, then zeros: two
  // slots hold the same bytes only when they hold the same tail, since the
  // last byte that is not zero is the line feed after it.
  static constexpr std::size_t kSlotBytes = 32;
  // Tails of up to this many bytes are remembered.
  static constexpr std::size_t kShortTail = kSlotBytes - 1;
  static constexpr std::size_t kSlots = 256;

  // A slot's bytes are written before they are first read: its answer
  // (kUnknown: the slot is free) is always looked at first, so only the
  // answers are cleared when a call begins.
  struct alignas(32) Slot {
    std::array<unsigned char, kSlotBytes> bytes;
  };

  // `tail` is followed by kSlotBytes readable bytes.
  TailAnswer Find(std::string_view tail) const {
    if (tail.size() > kShortTail) return TailAnswer::kUnknown;
    const Padded padded = PaddedOf(tail);
    for (std::size_t slot = SlotOf(padded.words);; slot = (slot + 1) % kSlots) {
      const TailAnswer answer = answers_[slot];
      if (answer == TailAnswer::kUnknown) return TailAnswer::kUnknown;
      if (std::memcmp(slots_[slot].bytes.data(), padded.words.data(),
                      kSlotBytes) == 0) {
        return answer;
      }
    }
  }

  // Remembers the answer for a short tail not remembered yet.
  void Remember(std::string_view tail, bool yes);

  // Where the search for a tail begins, from its slot's bytes read as
  // little-endian words, the second 16 bytes folded onto the first: a group
  // key of 14 bytes or more puts the shared flag past the first 16.
  static std::size_t SlotOf(const std::array<std::uint64_t, 4>& words) {
    return SlotOfFolded(words[0] ^ words[2], words[1] ^ words[3]);
  }
  static std::size_t SlotOfFolded(std::uint64_t first, std::uint64_t second) {
#if defined(__i386__)
    // 32-bit code multiplies halves: a 64-bit product costs three.
    const std::uint32_t hash =
        static_cast<std::uint32_t>(first) * 0x9E3779B1u ^
        static_cast<std::uint32_t>(first >> 32) * 0x85EBCA77u ^
        static_cast<std::uint32_t>(second) * 0xC2B2AE3Du ^
        static_cast<std::uint32_t>(second >> 32) * 0x27D4EB2Fu;
    return static_cast<std::size_t>(hash >> 24);
#else
    const std::uint64_t hash =
        first * 0x9E3779B97F4A7C15u ^ second * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>(hash >> 56);
#endif
  }

  const Slot* slots() const { return slots_.get(); }
  const TailAnswer* answers() const { return answers_.data(); }

 private:
  struct Padded {
    std::array<std::uint64_t, kSlotBytes / 8> words;
  };

  // The low `bytes` bytes of a little-endian word (all of them from 8 on).
  static std::uint64_t LowBytes(std::ptrdiff_t bytes) {
    if (bytes <= 0) return 0;
    if (bytes >= 8) return ~std::uint64_t{0};
    return (std::uint64_t{1} << (8 * bytes)) - 1;
  }

  // The slot's bytes for a short tail.
  static Padded PaddedOf(std::string_view tail) {
    Padded padded{};
    if constexpr (std::endian::native == std::endian::little) {
      // Whole words, read past the tail's end, and the bytes after it
      // masked off: no call, no loop over bytes.
      std::memcpy(padded.words.data(), tail.data(), kSlotBytes);
      for (std::size_t i = 0; i < padded.words.size(); ++i) {
        padded.words[i] &= LowBytes(static_cast<std::ptrdiff_t>(tail.size()) -
                                    static_cast<std::ptrdiff_t>(8 * i));
      }
    } else {
      std::memcpy(padded.words.data(), tail.data(), tail.size());
    }
    reinterpret_cast<unsigned char*>(padded.words.data())[tail.size()] = '\n';
    return padded;
  }

  // 8 KiB: on the heap, not on the stack of a caller's thread.
  std::unique_ptr<Slot[]> slots_ =
      std::make_unique_for_overwrite<Slot[]>(kSlots);
  std::array<TailAnswer, kSlots> answers_{};
  std::size_t used_ = 0;
};

}  // namespace tavrelo
