// Tells whether the text stored on a line equals a given text.
#include "store/line_text_matcher.h"

#include "platform/platform.h"
#include "store/entry_file_format.h"

namespace tavrelo {

bool LineTextMatcher::DecodeAndRemember(std::string_view line,
                                        std::size_t first) {
  Slot& slot = !slots_[first].used                         ? slots_[first]
               : !slots_[first + 1].used || replaceSecond_ ? slots_[first + 1]
                                                           : slots_[first];
  replaceSecond_ = !replaceSecond_;
  DecodeTextLine(line, decoded_);
  slot.line.assign(line);
  slot.used = true;
  slot.matches = platform::TextEquals(decoded_.c_str(), text_);
  return slot.matches;
}

}  // namespace tavrelo
