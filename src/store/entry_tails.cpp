// Finding each entry's tail: when to search for more, what to count, when
// to ask the judge and where to stop, over the kernels of scan/tail_search.h.
#include "store/entry_tails.h"

#include <limits>

#include "scan/fast_paths.h"
#include "scan/line_feeds.h"

namespace tavrelo {
namespace {

// Where the second line feed after `from` is, or npos when the bytes end
// first.
std::size_t SecondLineFeedAfter(std::string_view bytes, std::size_t from) {
  const std::size_t first = bytes.find('\n', from);
  return first == std::string_view::npos ? first : bytes.find('\n', first + 1);
}

}  // namespace

EntryTailFinder::EntryTailFinder(const TailAnswers& answers, TailJudge* judge)
    : answers_(&answers), judge_(judge), runs_(scan::FastPathsOn()) {}

void EntryTailFinder::Start(std::string_view bytes) {
  bytes_ = bytes;
  position_ = 0;
  nextBlock_ = 0;
  phase_ = 0;
  thirdCount_ = 0;
  nextThird_ = 0;
  // Positions are 32 bits; an entry of gigabytes takes the slow way.
  stopped_ =
      !runs_ || bytes.size() >= std::numeric_limits<std::uint32_t>::max() / 2;
}

TailLines SplitTail(std::string_view tail) {
  const std::size_t feed = tail.find('\n');
  std::string_view groupKey = tail.substr(0, feed);
  if (!groupKey.empty() && groupKey.back() == '\r') groupKey.remove_suffix(1);
  return {groupKey, tail.substr(feed + 1)};
}

bool EntryTailFinder::NextRound() {
  thirdCount_ = 0;
  nextThird_ = 0;
  // A round without any, within a very long line, goes on to the next.
  while (thirdCount_ == 0) {
    if (stopped_ || nextBlock_ >= bytes_.size()) {
      stopped_ = true;
      return false;
    }
    const scan::TailRound round = scan::SearchTailRound(
        bytes_, nextBlock_, phase_, thirdLineFeeds_.data());
    if (round.endsData) [[unlikely]] {
      // So do the bytes searched.
      bytes_ = bytes_.substr(0, round.dataEnd);
      stopped_ = true;
    }
    nextBlock_ = round.nextBlock;
    phase_ = round.phase;
    thirdCount_ = round.thirdCount;
  }
  return true;
}

std::size_t EntryTailFinder::CountKnown(std::size_t most) {
  std::size_t yes = 0;
  for (;;) {
    if (nextThird_ == thirdCount_ && !NextRound()) return yes;
    const scan::KnownTailRun run =
        scan::WalkKnownTails(bytes_.data(), Searched(), *answers_,
                             thirdLineFeeds_.data() + nextThird_,
                             thirdCount_ - nextThird_, position_, most - yes);
    yes += run.yes;
    nextThird_ += run.walked;
    position_ = run.position;
    if (nextThird_ == thirdCount_) continue;
    // Stopped before an entry: one whose tail has no answer yet is the
    // judge's, if there is one; any other is for Take.
    if (judge_ == nullptr || run.unknownLineFeed == 0) return yes;
    const std::size_t tailStart = thirdLineFeeds_[nextThird_] + std::size_t{1};
    const bool match =
        judge_->JudgeNewTail(bytes_.substr(tailStart, run.unknownLineFeed));
    // One past the count asked for is handed over by Take, with its answer.
    if (match && yes == most) return yes;
    yes += match;
    ++nextThird_;
    position_ = tailStart + run.unknownLineFeed + 1;
  }
}

bool EntryTailFinder::Take(EntryTail& tail) {
  if (nextThird_ == thirdCount_ && !NextRound()) return false;
  const std::size_t tailStart = thirdLineFeeds_[nextThird_] + std::size_t{1};
  const scan::ShortTail found =
      scan::FindShortTail(bytes_.data() + tailStart, answers_->shortTails());
  const std::size_t lineFeed = found.lineFeed == 32
                                   ? SecondLineFeedAfter(bytes_, tailStart)
                                   : tailStart + found.lineFeed;
  // Not whole in the bytes, or cut by a 0x1A past those searched: the
  // scanner's.
  if (lineFeed >= bytes_.size() ||
      (lineFeed >= Searched() &&
       bytes_.substr(Searched(), lineFeed - Searched())
               .find(scan::kEndOfData) != std::string_view::npos)) {
    stopped_ = true;
    thirdCount_ = nextThird_ = 0;
    return false;
  }
  tail = {static_cast<std::uint32_t>(position_),
          static_cast<std::uint32_t>(tailStart),
          static_cast<std::uint32_t>(lineFeed), found.answer};
  position_ = lineFeed + 1;
  ++nextThird_;
  return true;
}

}  // namespace tavrelo
