// Tells whether the text stored on a line of the entry file equals a given
// text, remembering its answers: an entry file repeats a few group keys many
// times, and a line's bytes decide its text.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelo {

class LineTextMatcher {
 public:
  // `text` is zero-terminated and must outlive the matcher.
  explicit LineTextMatcher(const char16_t* text);

  // Whether the UTF-16 field loaded from `line` equals the text, as the
  // platform compares texts.
  bool Matches(std::string_view line) {
    // Where the bytes decide, judging a line costs less than remembering
    // it: only the lines they leave undecided are compared and remembered.
    const ByBytes byBytes = JudgeByBytes(line);
    if (byBytes != ByBytes::kUndecided) return byBytes == ByBytes::kSame;
    const std::size_t first = SlotOf(line);
    for (std::size_t i = first; i < first + kWays; ++i) {
      if (slots_[i].used && SameBytes(LineOf(slots_[i]), line)) {
        return slots_[i].matches;
      }
    }
    return JudgeAndRemember(line, first);
  }

  // As Matches, for a line not to be seen again: nothing is remembered.
  bool Judge(std::string_view line);

 private:
  // What a line's bytes alone tell of its text.
  enum class ByBytes : std::uint8_t { kUndecided, kSame, kOther };
  ByBytes JudgeByBytes(std::string_view line) const;

  // Whether the line's field, decoded, equals the text.
  bool EqualsDecoded(std::string_view line);

  // A line may sit in any of kWays slots, one set of the 128, which a hash
  // of every byte chooses, a word at a time: group keys often differ only
  // in a number inside them. A miss only costs a judgement.
  static constexpr std::size_t kWays = 4;
  static std::size_t SlotOf(std::string_view line) {
    constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15u;
    const std::size_t size = line.size();
    std::uint64_t hash = (size + 1) * kFactor;
    const auto mix = [&](std::uint64_t word) {
      hash = (hash ^ word) * kFactor;
      hash ^= hash >> 29;
    };
    if (size >= 8) {
      for (std::size_t at = 0; at + 8 < size; at += 8) {
        mix(Load<std::uint64_t>(line, at));
      }
      mix(Load<std::uint64_t>(line, size - 8));
    } else if (size >= 4) {
      mix(Load<std::uint32_t>(line, 0) |
          std::uint64_t{Load<std::uint32_t>(line, size - 4)} << 32);
    } else if (size > 0) {
      mix(static_cast<std::uint8_t>(line.front()) |
          std::uint64_t{static_cast<std::uint8_t>(line[size / 2])} << 8 |
          std::uint64_t{static_cast<std::uint8_t>(line.back())} << 16);
    }
    return static_cast<std::size_t>(hash >> 57) & ~(kWays - 1);
  }

  // Group keys are short: two overlapping word loads beat a call to memcmp
  // and a loop over bytes, whose every branch is a guess.
  static bool SameBytes(std::string_view left, std::string_view right) {
    const std::size_t size = left.size();
    if (size != right.size()) return false;
    if (size >= 8 && size <= 16) {
      return Load<std::uint64_t>(left, 0) == Load<std::uint64_t>(right, 0) &&
             Load<std::uint64_t>(left, size - 8) ==
                 Load<std::uint64_t>(right, size - 8);
    }
    if (size >= 4 && size < 8) {
      return Load<std::uint32_t>(left, 0) == Load<std::uint32_t>(right, 0) &&
             Load<std::uint32_t>(left, size - 4) ==
                 Load<std::uint32_t>(right, size - 4);
    }
    return left == right;
  }

  template <typename Word>
  static Word Load(std::string_view bytes, std::size_t at) {
    Word word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
  }

  // Judges a line not seen yet, and remembers the answer in one of the
  // kWays slots starting at `first`.
  bool JudgeAndRemember(std::string_view line, std::size_t first);

  // Where a copy of the line lies in lines_: lines come from pieces of the
  // file that are replaced as the file is read. Small and plain, so that a
  // call's matcher costs little to make.
  struct Slot {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool used = false;
    bool matches = false;
  };

  std::string_view LineOf(const Slot& slot) const {
    return std::string_view(lines_).substr(slot.offset, slot.size);
  }

  // The copies of the lines remembered, one after another; cleared, with
  // every slot, once it passes kMostLineBytes.
  static constexpr std::size_t kMostLineBytes = 64 * 1024;
  static constexpr std::size_t kFirstLineBytes = 1024;

  const char16_t* text_;
  // The text's UTF-8 form, if it has one of its own: an unpaired surrogate
  // has none, and no line's bytes spell such a text.
  std::optional<std::string> textBytes_;
  std::u16string decoded_;
  std::string lines_;
  std::array<Slot, 128> slots_{};
  std::uint8_t nextReplaced_ = 0;  // of a set's slots, when all are used
};

}  // namespace tavrelo
