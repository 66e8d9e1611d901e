// Tells whether the text stored on a line equals a given text.
#include "api/line_text_matcher.h"

#include "platform/platform.h"
#include "store/entry_file_format.h"

namespace tavrelo {
namespace {

// A cheap hash from the length and three bytes, choosing a pair of slots:
// enough to tell a few dozen group keys apart; a miss only costs a decoding.
std::size_t SlotOf(std::string_view line) {
  std::uint32_t hash = static_cast<std::uint32_t>(line.size()) * 0x9E3779B1u;
  if (!line.empty()) {
    hash ^= static_cast<std::uint8_t>(line.front()) * 0x85EBCA77u;
    hash ^= static_cast<std::uint8_t>(line.back()) * 0xC2B2AE3Du;
    hash ^= static_cast<std::uint8_t>(line[line.size() / 2]) * 0x27D4EB2Fu;
  }
  return (hash >> 25) & ~std::size_t{1};  // a pair of the 128 slots
}

// Group keys are short: a plain loop beats a call to memcmp for them.
bool SameBytes(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  if (left.size() > 16) return left == right;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] != right[i]) return false;
  }
  return true;
}

}  // namespace

bool LineTextMatcher::Matches(std::string_view line) {
  const std::size_t first = SlotOf(line);
  for (std::size_t i = first; i < first + 2; ++i) {
    if (slots_[i].used && SameBytes(slots_[i].line, line)) {
      return slots_[i].matches;
    }
  }
  Slot& slot = !slots_[first].used                         ? slots_[first]
               : !slots_[first + 1].used || replaceSecond_ ? slots_[first + 1]
                                                           : slots_[first];
  replaceSecond_ = !replaceSecond_;
  DecodeTextLine(line, decoded_);
  slot.line = line;
  slot.used = true;
  slot.matches = platform::TextEquals(decoded_.c_str(), text_);
  return slot.matches;
}

}  // namespace tavrelo
