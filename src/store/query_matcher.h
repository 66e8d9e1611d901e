// Tells whether an entry answers a query of BdcGetOvPrinterNum or
// BdcGetOvPrinter, from the bytes of the entry's tail: its group key line
// and its shared flag line. Answers for short tails are remembered, so that
// each distinct tail is decoded once.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/line_text_matcher.h"
#include "store/tail_answers.h"

namespace tavrelo {

class QueryMatcher final : public TailJudge {
 public:
  // `groupKey` is zero-terminated and must outlive the matcher.
  QueryMatcher(const char16_t* groupKey, bool includeShared)
      : groupKey_(groupKey), sharedMode_(includeShared) {}

  // `tail` runs from the group key line's first byte to the end of the
  // shared flag line and is followed by TailAnswers::kReadableAfterTail
  // readable bytes; `known` is what a look-up in answers() gave, if any.
  bool Matches(std::string_view tail, TailAnswer known = TailAnswer::kUnknown) {
    if (known == TailAnswer::kUnknown) {
      known = answers_.Answer(tail, [&] { return MatchesByDecoding(tail); });
    }
    return known == TailAnswer::kYes;
  }

  bool JudgeNewTail(std::string_view tail) override { return Matches(tail); }

  const TailAnswers& answers() const { return answers_; }

 private:
  // The answer from the lines themselves.
  bool MatchesByDecoding(std::string_view tail);

  LineTextMatcher groupKey_;
  bool sharedMode_;
  TailAnswers answers_;
};

}  // namespace tavrelo
