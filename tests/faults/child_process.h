// Child processes of the concurrency tests where fork is not available: the
// test program starts itself again in one of the roles below.
#pragma once

#include <string>
#include <vector>

namespace tavrelo::testing {

// Runs a role when the command line asks for one and returns its exit code;
// -1 when the program is to run its tests.
int RunChildRole(int argc, char** argv);

#ifdef _WIN32
// A copy of this program in a role, started with `arguments`.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code Kill gives the process.
  static constexpr unsigned long kKilledExitCode = 9;

  bool started() const { return process_ != nullptr; }
  // Ends the process at once, as a crash or a power cut would.
  void Kill();
  // Waits for the process to end and returns its exit code.
  unsigned long Wait();

 private:
  void* process_ = nullptr;
};
#endif

}  // namespace tavrelo::testing
