// Runs the tavrelo tool as a separate program and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // stdout bytes
  std::string err;  // stderr bytes
};

// Where a program's output goes, and as whom it runs, when not as usual.
struct RunOptions {
  enum class Sink {
    kCaptured,    // a file, read back into ProgramRun
    kFullDevice,  // a device that takes no byte (/dev/full)
    kClosedPipe,  // a pipe whose reader has gone
  };
  Sink stdoutTo = Sink::kCaptured;
  Sink stderrTo = Sink::kCaptured;
  // POSIX: the program starts with SIGPIPE ignored, as some parents (a
  // service manager, a shell that trapped it) leave it.
  bool ignoreBrokenPipe = false;
  // POSIX, when the tests run as root: the program runs as the user
  // "nobody" (65534), to whom permission bits apply.
  bool dropRoot = false;
};

// Whether RunOptions::Sink::kFullDevice can be had here: natively, and under
// Wine through its drive for the Unix root; not on Windows itself.
bool FullDeviceAvailable();

// The tool beside the running test program (both are built into bin/).
std::filesystem::path ToolPath();

// Runs `program` with UTF-8 `arguments`: natively as they are, on Windows as
// a UTF-16 command line quoted the way the C runtime splits it again.
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

inline ProgramRun RunTool(const std::vector<std::string>& arguments,
                          const RunOptions& options = {}) {
  return RunProgram(ToolPath(), arguments, options);
}

// Runs the tool's own code in this process (RunTool, which the tests link),
// with stdout and stderr captured, so that a test can watch the store's
// seams while a command runs. With `oneStream`, both go to `out` in the
// order they are written, as on a terminal.
ProgramRun RunToolHere(const std::vector<std::string>& arguments,
                       bool oneStream = false);

// The tool started in the background, to be stopped while it runs.
class StartedTool {
 public:
  explicit StartedTool(const std::vector<std::string>& arguments);
  ~StartedTool();  // waits for it, killing it first if it still runs
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  // Asks it to stop, as a system shutting down does (SIGTERM; on Windows,
  // where a program cannot be asked, it is ended as by Kill).
  void Terminate();
  // Ends it at once, as a crash or a power cut would.
  void Kill();
  // Waits for it to end: its exit code, or 128 + the signal that ended it.
  int Wait();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  bool waited_ = false;
  int exitCode_ = -1;
};

// The UTF-8 form of a path, as the tool takes it on its command line.
std::string Utf8Path(const std::filesystem::path& path);

// What in the tool's output a terminal would act on rather than show: the
// first C0 control other than LF, DEL, C1 control, bidirectional mark,
// embedding, override or isolate, or byte that is not part of well-formed
// UTF-8, as "U+XXXX at byte N" or "byte 0xHH at byte N"; empty when there
// is none.
std::string FirstTerminalControl(std::string_view output);

}  // namespace tavrelo::testing
