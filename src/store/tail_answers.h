// Answers remembered for entry tails (the group key line and the shared
// flag line of an entry), found by the tail's bytes. An entry file repeats
// a few tails many times, so a query decodes each one once; the AVX2 tail
// search (scan/tail_search.h) looks the answers up itself, with vector
// compares, in the slots as laid out here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "scan/tail_slot_hash.h"

namespace tavrelo {

enum class TailAnswer : std::uint8_t { kUnknown, kNo, kYes };

// Answers for tails of up to kBytes - 1 bytes, in kCount slots.
template <std::size_t kBytes, std::size_t kCount>
class TailTable {
 public:
  // A slot holds a tail and the line feed that ends it, then zeros: two
  // slots hold the same bytes only when they hold the same tail, since the
  // last byte that is not zero is the line feed after it.
  static constexpr std::size_t kSlotBytes = kBytes;
  static constexpr std::size_t kLongest = kBytes - 1;
  static constexpr std::size_t kSlots = kCount;
  static_assert(kBytes % 32 == 0 && std::has_single_bit(kCount) &&
                kCount <= 256);

  // A slot's bytes are written before they are first read: its answer
  // (kUnknown: the slot is free) is always looked at first, so only the
  // answers are cleared when a call begins.
  struct alignas(32) Slot {
    std::array<unsigned char, kBytes> bytes;
  };

  // `tail`, of at most kLongest bytes, is followed by kBytes - tail.size()
  // readable bytes.
  TailAnswer Find(std::string_view tail) const {
    const Padded padded = PaddedOf(tail);
    return answers_[SlotFor(padded)];
  }

  // The answer remembered for `tail`, as Find takes it; if there is none,
  // `decide()`'s, which is remembered. One search for both.
  template <typename Decide>
  TailAnswer Answer(std::string_view tail, Decide&& decide) {
    const Padded padded = PaddedOf(tail);
    std::size_t slot = SlotFor(padded);
    if (answers_[slot] != TailAnswer::kUnknown) return answers_[slot];
    const TailAnswer answer = decide() ? TailAnswer::kYes : TailAnswer::kNo;
    if (used_ == kSlots / 2) {
      // Many different tails: start again rather than search long chains.
      answers_.fill(TailAnswer::kUnknown);
      used_ = 0;
      slot = SlotOf(padded);
    }
    std::memcpy(slots_[slot].bytes.data(), padded.words.data(), kBytes);
    answers_[slot] = answer;
    ++used_;
    return answer;
  }

  // Where the search for a tail begins, from its slot's bytes read as
  // little-endian words and folded onto two.
  static constexpr int kSlotBits = std::countr_zero(kCount);
  using SlotHash = scan::TailSlotHash<kSlotBits>;

  const Slot* slots() const { return slots_.get(); }
  const TailAnswer* answers() const { return answers_.data(); }

 private:
  struct Padded {
    std::array<std::uint64_t, kBytes / 8> words;
  };

  // The slot that holds the tail of `padded`, or else the free slot that
  // ends its search.
  std::size_t SlotFor(const Padded& padded) const {
    for (std::size_t slot = SlotOf(padded);; slot = (slot + 1) % kSlots) {
      if (answers_[slot] == TailAnswer::kUnknown ||
          std::memcmp(slots_[slot].bytes.data(), padded.words.data(), kBytes) ==
              0) {
        return slot;
      }
    }
  }

  static std::size_t SlotOf(const Padded& padded) {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    for (std::size_t i = 0; i < padded.words.size(); i += 2) {
      first ^= padded.words[i];
      second ^= padded.words[i + 1];
    }
    return SlotHash::OfFolded(first, second);
  }

  // The low `bytes` bytes of a little-endian word (all of them from 8 on).
  static std::uint64_t LowBytes(std::ptrdiff_t bytes) {
    if (bytes <= 0) return 0;
    if (bytes >= 8) return ~std::uint64_t{0};
    return (std::uint64_t{1} << (8 * bytes)) - 1;
  }

  // The slot's bytes for a tail.
  static Padded PaddedOf(std::string_view tail) {
    Padded padded{};
    if constexpr (std::endian::native == std::endian::little) {
      // Whole words, read past the tail's end, and the bytes after it
      // masked off: no call, no loop over bytes.
      std::memcpy(padded.words.data(), tail.data(), kBytes);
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

  // On the heap, not on the stack of a caller's thread.
  std::unique_ptr<Slot[]> slots_ =
      std::make_unique_for_overwrite<Slot[]>(kSlots);
  std::array<TailAnswer, kSlots> answers_{};
  std::size_t used_ = 0;
};

// Answers for the tails of a query: short ones (most group keys) in slots
// of 32 bytes, longer ones in slots of 64, made when the first is
// remembered.
class TailAnswers {
 public:
  using ShortTails = TailTable<32, 256>;
  using LongTails = TailTable<64, 256>;
  // Tails of up to this many bytes are remembered.
  static constexpr std::size_t kShortTail = ShortTails::kLongest;
  static constexpr std::size_t kLongTail = LongTails::kLongest;
  // What Find may read after a tail.
  static constexpr std::size_t kReadableAfterTail = ShortTails::kSlotBytes;
  static_assert(LongTails::kSlotBytes - (kShortTail + 1) <= kReadableAfterTail);

  // `tail` is followed by kReadableAfterTail readable bytes.
  TailAnswer Find(std::string_view tail) const {
    if (tail.size() <= kShortTail) return short_.Find(tail);
    if (tail.size() <= kLongTail && long_) return long_->Find(tail);
    return TailAnswer::kUnknown;
  }

  // The answer remembered for `tail`, or else `decide()`'s, remembered if
  // the tail is short enough; `tail` as for Find.
  template <typename Decide>
  TailAnswer Answer(std::string_view tail, Decide&& decide) {
    if (tail.size() <= kShortTail) return short_.Answer(tail, decide);
    if (tail.size() <= kLongTail) return LongTable().Answer(tail, decide);
    return decide() ? TailAnswer::kYes : TailAnswer::kNo;
  }

  const ShortTails& shortTails() const { return short_; }
  // Null until a long tail is remembered.
  const LongTails* longTails() const { return long_.get(); }

 private:
  // The table of long tails, made when first asked for.
  LongTails& LongTable();

  ShortTails short_;
  std::unique_ptr<LongTails> long_;
};

// Decides whether a tail that no answer is remembered for matches, and
// remembers the answer where the finder of tails reads it: the finder asks,
// rather than stop before the entry.
class TailJudge {
 public:
  virtual ~TailJudge() = default;
  // `tail` is followed by TailAnswers::kReadableAfterTail readable bytes.
  virtual bool JudgeNewTail(std::string_view tail) = 0;
};

}  // namespace tavrelo
