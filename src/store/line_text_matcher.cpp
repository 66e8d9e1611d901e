// Tells whether the text stored on a line equals a given text.
#include "store/line_text_matcher.h"

#include "platform/platform.h"
#include "store/entry_file_format.h"

namespace tavrelo {

bool LineTextMatcher::DecodeAndRemember(std::string_view line,
                                        std::size_t first) {
  if (lines_.size() + line.size() > kMostLineBytes) {
    // Many long lines: start again rather than keep their copies.
    lines_.clear();
    slots_.fill(Slot{});
  }
  Slot& slot = !slots_[first].used                         ? slots_[first]
               : !slots_[first + 1].used || replaceSecond_ ? slots_[first + 1]
                                                           : slots_[first];
  replaceSecond_ = !replaceSecond_;
  DecodeTextLine(line, decoded_);
  slot.offset = static_cast<std::uint32_t>(lines_.size());
  slot.size = static_cast<std::uint32_t>(line.size());
  lines_.append(line);
  slot.used = true;
  slot.matches = platform::TextEquals(decoded_.c_str(), text_);
  return slot.matches;
}

}  // namespace tavrelo
