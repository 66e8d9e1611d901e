// Tells whether an entry answers a query, from its tail.
#include "api/query_matcher.h"

#include "store/entry_file_format.h"

namespace tavrelo {

bool QueryMatcher::Decide(std::string_view tail) {
  // The group key line ends at the tail's one line feed, and the flag line
  // runs to the tail's end (a CR left there does not change its number).
  const std::size_t feed = tail.find('\n');
  std::string_view keyLine = tail.substr(0, feed);
  if (!keyLine.empty() && keyLine.back() == '\r') keyLine.remove_suffix(1);
  const std::string_view sharedLine = tail.substr(feed + 1);
  if (sharedMode_ && DecodeSharedLine(sharedLine) == 1) return true;
  return groupKey_.Matches(keyLine);
}

}  // namespace tavrelo
