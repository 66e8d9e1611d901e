// Child processes of the concurrency tests: the roles, and starting them.
#include "child_process.h"

#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fault_support.h"

namespace tavrelo::testing {
namespace {

// Adds and deletes the victim entry until it is killed; `readyFile` tells
// the test that the loop has begun.
int RunWriter(const std::string& directory, const std::string& readyFile) {
  const std::u16string wide = WideOf(directory);
  if (CountGroup(wide, u"V") > 0) DeleteVictim(wide);
  std::ofstream(readyFile) << "ready";
  AddAndDeleteVictimForever(wide);
}

// Counts group "K" until it reaches `expected` or `stopFile` appears, then
// writes "reads failures decreases" to `reportFile`.
int RunReader(const std::string& directory, int expected,
              const std::string& stopFile, const std::string& reportFile) {
  const ReaderReport report =
      ReadGroupUntil(WideOf(directory), expected, nullptr, stopFile);
  std::ofstream(reportFile)
      << report.reads << ' ' << report.failures << ' ' << report.decreases;
  return 0;
}

}  // namespace

int RunChildRole(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "--writer-child" && argc == 4) return RunWriter(argv[2], argv[3]);
  if (role == "--adder-child" && argc == 6) {
    return AddNumberedEntries(WideOf(argv[2]), argv[3], std::stoi(argv[4]),
                              std::string(argv[5]) == "delete-odd");
  }
  if (role == "--lock-holder-child" && argc == 4) {
    HoldWriterLockForever(argv[2], argv[3]);
  }
  if (role == "--reader-child" && argc == 6) {
    return RunReader(argv[2], std::stoi(argv[3]), argv[4], argv[5]);
  }
  return -1;
}

#ifdef _WIN32
ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string commandLine = std::string("\"") + program + "\"";
  for (const std::string& argument : arguments) {
    commandLine += " \"" + argument + "\"";  // the tests' paths hold no quote
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
}

ChildProcess::~ChildProcess() {
  if (process_ != nullptr) {
    Kill();
    Wait();
    CloseHandle(process_);
  }
}

void ChildProcess::Kill() {
  TerminateProcess(process_, static_cast<UINT>(kKilledExitCode));
}

unsigned long ChildProcess::Wait() {
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}
#endif

}  // namespace tavrelo::testing
