// Tells whether the text stored on a line equals a given text.
#include "store/line_text_matcher.h"

#include "common/unicode.h"
#include "platform/platform.h"
#include "store/entry_file_format.h"

namespace tavrelo {

LineTextMatcher::LineTextMatcher(const char16_t* text) : text_(text) {
  if (!unicode::HasUnpairedSurrogate(text)) {
    // Made to its exact size: a short key's fits in the string itself.
    std::string& bytes = textBytes_.emplace();
    bytes.resize(unicode::Utf8LengthOf(text));
    unicode::WriteUtf8FromUtf16(text, bytes.data());
  }
}

bool LineTextMatcher::JudgeAndRemember(std::string_view line,
                                       std::size_t first) {
  if (lines_.size() + line.size() > kMostLineBytes) {
    // Many long lines: start again rather than keep their copies.
    lines_.clear();
    slots_.fill(Slot{});
  }
  // Room for a few dozen group keys: one allocation, not one every few.
  if (lines_.capacity() < kFirstLineBytes) lines_.reserve(kFirstLineBytes);
  std::size_t chosen = first + nextReplaced_ % kWays;
  for (std::size_t i = first; i < first + kWays; ++i) {
    if (!slots_[i].used) {
      chosen = i;
      break;
    }
  }
  ++nextReplaced_;
  Slot& slot = slots_[chosen];
  slot.offset = static_cast<std::uint32_t>(lines_.size());
  slot.size = static_cast<std::uint32_t>(line.size());
  lines_.append(line);
  slot.used = true;
  slot.matches = EqualsDecoded(line);
  return slot.matches;
}

LineTextMatcher::ByBytes LineTextMatcher::JudgeByBytes(
    std::string_view line) const {
  // A normal line's field is the text of exactly its bytes: the same bytes
  // as the text's own UTF-8 are the same text on every platform, and where
  // equal texts have equal units, other bytes are another text.
  if (!textBytes_ || !IsNormalTextLine(line)) return ByBytes::kUndecided;
  if (line == *textBytes_) return ByBytes::kSame;
  return platform::kTextEqualityIsCodeUnits ? ByBytes::kOther
                                            : ByBytes::kUndecided;
}

bool LineTextMatcher::Judge(std::string_view line) {
  const ByBytes byBytes = JudgeByBytes(line);
  if (byBytes != ByBytes::kUndecided) return byBytes == ByBytes::kSame;
  return EqualsDecoded(line);
}

bool LineTextMatcher::EqualsDecoded(std::string_view line) {
  DecodeTextLine(line, decoded_);
  return platform::TextEquals(decoded_.c_str(), text_);
}

}  // namespace tavrelo
