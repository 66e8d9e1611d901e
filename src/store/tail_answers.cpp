// Answers remembered for entry tails.
#include "store/tail_answers.h"

namespace tavrelo {

void TailAnswers::Remember(std::string_view tail, bool yes) {
  if (tail.size() <= kShortTail) {
    short_.Remember(tail, yes);
  } else if (tail.size() <= kLongTail) {
    if (!long_) long_ = std::make_unique<LongTails>();
    long_->Remember(tail, yes);
  }
}

}  // namespace tavrelo
