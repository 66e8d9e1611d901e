// Answers remembered for short entry tails.
#include "store/tail_answers.h"

#include <algorithm>

namespace tavrelo {

void TailAnswers::Remember(std::string_view tail, bool yes) {
  if (tail.size() > kShortTail) return;
  if (used_ == kSlots / 2) {
    // Many different tails: start again rather than search long chains.
    answers_.fill(TailAnswer::kUnknown);
    used_ = 0;
  }
  const Padded padded = PaddedOf(tail);
  std::size_t slot = SlotOf(padded.words);
  while (answers_[slot] != TailAnswer::kUnknown) {
    slot = (slot + 1) % kSlots;
  }
  std::memcpy(slots_[slot].bytes.data(), padded.words.data(), kSlotBytes);
  answers_[slot] = yes ? TailAnswer::kYes : TailAnswer::kNo;
  ++used_;
}

}  // namespace tavrelo
