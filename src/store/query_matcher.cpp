// Tells whether an entry answers a query, from its tail.
#include "store/query_matcher.h"

#include "store/entry_file_format.h"
#include "store/entry_tails.h"

namespace tavrelo {

bool QueryMatcher::MatchesByDecoding(std::string_view tail) {
  const TailLines lines = SplitTail(tail);
  if (sharedMode_ && DecodeSharedLine(lines.shared) == 1) return true;
  return groupKey_.Matches(lines.groupKey);
}

}  // namespace tavrelo
