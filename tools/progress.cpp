// How far a long command has come, on stderr.
#include "progress.h"

#include <algorithm>

#include "console.h"

namespace tavrelo::tool {
namespace {

const ProgressPolicy* chosenPolicy = nullptr;

// "12.3" for 12,345,678 bytes: megabytes with one decimal.
std::string Megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

void SetProgressPolicy(const ProgressPolicy* policy) { chosenPolicy = policy; }

Progress::Progress(std::string_view command)
    : command_(command), start_(Clock::now()) {
  if (chosenPolicy != nullptr) policy_ = *chosenPolicy;
  shown_ = policy_.shown.value_or(ErrorIsTerminal());
}

Progress::~Progress() {
  if (shownYet_) ClearStatus();
}

void Progress::Update(std::string_view step, std::uint64_t done,
                      std::uint64_t total, ProgressUnit unit) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < policy_.delay) return;
  if (shownYet_ && now - lastShown_ < policy_.interval) return;
  shownYet_ = true;
  lastShown_ = now;
  std::string line = "tavrelo " + command_ + ": " + std::string(step) + ", ";
  if (unit == ProgressUnit::kBytes) {
    line += Megabytes(done) + " of " + Megabytes(total) + " MB";
  } else {
    line += std::to_string(done) + " of " + std::to_string(total) +
            (total == 1 ? " entry" : " entries");
  }
  if (total > 0) {
    line += " (" + std::to_string(std::min(done, total) * 100 / total) + "%)";
  }
  WriteStatus(line);
}

}  // namespace tavrelo::tool
