// How far a long command has come, as one line on stderr that replaces
// itself: shown only where stderr is a terminal, and only once the command
// has run for about a second, so that quick commands, redirected output and
// scripts see nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelo::tool {

enum class ProgressUnit { kBytes, kEntries };

// When progress is shown.
struct ProgressPolicy {
  // Whether at all; nothing: where stderr is a terminal.
  std::optional<bool> shown;
  std::chrono::milliseconds delay{1000};
  std::chrono::milliseconds interval{100};  // between two updates of it
};

// What a Progress made from now on follows: stderr's own (nullptr), or, in
// tests, `policy`, which must outlive those made meanwhile.
void SetProgressPolicy(const ProgressPolicy* policy);

class Progress {
 public:
  explicit Progress(std::string_view command);
  ~Progress();  // removes the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // "tavrelo COMMAND: STEP, DONE of TOTAL UNIT (P%)", when it is time.
  void Update(std::string_view step, std::uint64_t done, std::uint64_t total,
              ProgressUnit unit);

 private:
  using Clock = std::chrono::steady_clock;

  std::string command_;
  ProgressPolicy policy_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastShown_;
  bool shownYet_ = false;
};

}  // namespace tavrelo::tool
