// Answers remembered for entry tails.
#include "store/tail_answers.h"

namespace tavrelo {

TailAnswers::LongTails& TailAnswers::LongTable() {
  if (!long_) long_ = std::make_unique<LongTails>();
  return *long_;
}

}  // namespace tavrelo
