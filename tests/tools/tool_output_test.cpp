// The tool's exit status when its output cannot be written: every command
// that prints fails with status 4 and a sentence on stderr when stdout
// takes nothing (a full disk), after doing its work; a reader that closed
// the pipe ends it quietly; and a failure's own status outlives a stderr
// that takes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "tavrelo.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

constexpr int kOutputLost = 4;

// Placeholders in the arguments of a case.
constexpr char kDir[] = "{dir}";            // two entries of group "G"
constexpr char kBroken[] = "{broken}";      // two, then one cut short
constexpr char kDocument[] = "{document}";  // one entry, as list prints it

struct OutputCase {
  const char* label;
  std::vector<std::string> arguments;
  // What BdcGetOvPrinterNum answers afterwards for group "G" in shared
  // mode in {dir}, or in {broken} for a command on it: what the command
  // did.
  int entriesAfter;
};

std::vector<OutputCase> Cases() {
  return {
      {"list", {"list", kDir}, 2},
      {"list_json", {"list", kDir, "--json"}, 2},
      {"list_group", {"list", kDir, "--group", "G", "--shared"}, 2},
      {"count", {"count", kDir, "--group", "G"}, 2},
      {"check", {"check", kDir}, 2},
      // A report of findings, whose own status (3) says less than that it
      // is incomplete.
      {"check_findings_json", {"check", kBroken, "--json"}, RESULT_BAD_FILE},
      {"add", {"add", kDir, "--name", "P3", "--group", "G"}, 3},
      {"delete", {"delete", kDir, "--name", "P1", "--group", "G"}, 1},
      {"remove", {"remove", kDir}, RESULT_NO_FILE},
      {"repair", {"repair", kBroken}, 2},
      {"repair_dry_run", {"repair", kBroken, "--dry-run"}, RESULT_BAD_FILE},
      {"import", {"import", kDir, kDocument}, 3},
      {"general_help", {"--help"}, 2},
      {"command_help", {"add", "--help"}, 2},
      {"version", {"--version"}, 2},
  };
}

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.label; }

constexpr char kTwoEntries[] =
    "P1\r\nb\r\nx\r\nG\r\n0\r\nP2\r\nb\r\nx\r\nG\r\n1\r\n";

class ToolOutput : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override { Reset(); }

  // The directories as each case starts with them.
  void Reset() {
    scratch_.WriteFile("mlovrtq.dat", kTwoEntries);
    broken_.WriteFile("mlovrtq.dat", std::string(kTwoEntries) + "P3\r\n");
    documents_.WriteFile(
        "one.json",
        "{\"directory\": \"x\", \"groupKey\": null, \"includeShared\": false, "
        "\"entries\": [{\"position\": 0, \"name\": \"P9\", \"byteText\": "
        "\"\", \"byteTextHex\": \"\", \"extraText\": \"\", \"groupKey\": "
        "\"G\", \"shared\": false}]}\n");
  }

  std::vector<std::string> Arguments(const OutputCase& c) const {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument == kDir      ? Utf8Path(scratch_.path())
                          : argument == kBroken ? Utf8Path(broken_.path())
                          : argument == kDocument
                              ? Utf8Path(documents_.path() / "one.json")
                              : argument);
    }
    return arguments;
  }

  // What the command left in the directory it worked on.
  int EntriesAfter(const OutputCase& c) const {
    const bool broken = c.arguments.size() > 1 && c.arguments[1] == kBroken;
    const std::u16string wide = (broken ? broken_ : scratch_).Wide();
    return BdcGetOvPrinterNum(
        reinterpret_cast<const tavrelo_char16*>(u"G"), 1,
        reinterpret_cast<const tavrelo_char16*>(wide.c_str()));
  }

  ScratchDirectory scratch_;
  ScratchDirectory broken_;
  ScratchDirectory documents_;
};

TEST_P(ToolOutput, FullDiskFailsAfterTheWorkIsDone) {
  if (!FullDeviceAvailable()) GTEST_SKIP() << "no full device here";
  const OutputCase& c = GetParam();
  RunOptions full;
  full.stdoutTo = RunOptions::Sink::kFullDevice;
  const ProgramRun run = RunTool(Arguments(c), full);
  EXPECT_EQ(run.exitCode, kOutputLost) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("tavrelo", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(": the command did its work, but its output could "
                         "not all be written to stdout ("),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; make room, or send it elsewhere.\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(EntriesAfter(c), c.entriesAfter);
}

// A reader that has gone is not told about: the tool ends quietly, killed
// by SIGPIPE as any filter is, or, where SIGPIPE is ignored (and on
// Windows), with status 4. The work is done either way.
TEST_P(ToolOutput, ClosedPipeEndsQuietly) {
  const OutputCase& c = GetParam();
  RunOptions closed;
  closed.stdoutTo = RunOptions::Sink::kClosedPipe;
#ifndef _WIN32
  const ProgramRun killed = RunTool(Arguments(c), closed);
  EXPECT_EQ(killed.exitCode, 128 + 13) << killed.err;
  EXPECT_EQ(killed.err, "");
  closed.ignoreBrokenPipe = true;
  Reset();
#endif
  const ProgramRun run = RunTool(Arguments(c), closed);
  EXPECT_EQ(run.exitCode, kOutputLost) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(EntriesAfter(c), c.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutput, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

// A stderr that takes nothing hides no failure, and fails no success that
// had nothing to say there; with stdout lost as well, status 4 stands.
TEST(ToolOutputStderr, FailuresKeepTheirStatus) {
  if (!FullDeviceAvailable()) GTEST_SKIP() << "no full device here";
  const ScratchDirectory scratch;
  const std::string dir = Utf8Path(scratch.path());
  RunOptions errFull;
  errFull.stderrTo = RunOptions::Sink::kFullDevice;
  EXPECT_EQ(RunTool({"list", dir}, errFull).exitCode, 1);
  EXPECT_EQ(RunTool({"list", dir, "--colour"}, errFull).exitCode, 2);

  scratch.WriteFile("mlovrtq.dat", kTwoEntries);
  const ProgramRun ok = RunTool({"count", dir, "--group", "G"}, errFull);
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "2\n");
  RunOptions bothFull = errFull;
  bothFull.stdoutTo = RunOptions::Sink::kFullDevice;
  EXPECT_EQ(RunTool({"count", dir, "--group", "G"}, bothFull).exitCode,
            kOutputLost);
}

}  // namespace
}  // namespace tavrelo::testing
