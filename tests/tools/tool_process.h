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

// The tool beside the running test program (both are built into bin/).
std::filesystem::path ToolPath();

// Runs `program` with UTF-8 `arguments`: natively as they are, on Windows as
// a UTF-16 command line quoted the way the C runtime splits it again.
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments);

inline ProgramRun RunTool(const std::vector<std::string>& arguments) {
  return RunProgram(ToolPath(), arguments);
}

// The UTF-8 form of a path, as the tool takes it on its command line.
std::string Utf8Path(const std::filesystem::path& path);

// What in the tool's output a terminal would act on rather than show: the
// first C0 control other than LF, DEL, C1 control, bidirectional mark,
// embedding, override or isolate, or byte that is not part of well-formed
// UTF-8, as "U+XXXX at byte N" or "byte 0xHH at byte N"; empty when there
// is none.
std::string FirstTerminalControl(std::string_view output);

}  // namespace tavrelo::testing
