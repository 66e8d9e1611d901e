// Tells whether the text stored on a line of the entry file equals a given
// text, remembering its answers: an entry file repeats a few group keys many
// times, and a line's bytes decide its text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrelo {

class LineTextMatcher {
 public:
  // `text` is zero-terminated and must outlive the matcher, as must every
  // line passed to Matches.
  explicit LineTextMatcher(const char16_t* text) : text_(text) {}

  // Whether the UTF-16 field loaded from `line` equals the text, as the
  // platform compares texts.
  bool Matches(std::string_view line);

 private:
  struct Slot {
    std::string_view line;
    bool used = false;
    bool matches = false;
  };

  const char16_t* text_;
  std::u16string decoded_;
  std::array<Slot, 128> slots_{};
  bool replaceSecond_ = false;
};

}  // namespace tavrelo
