// Progress on stderr: the long-running commands say how far they have come
// once they have run a while, only where stderr is a terminal, and take the
// line away again before anything else is written. The commands run in this
// process, with the delay shortened through the tool's progress policy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

#include "console.h"
#include "progress.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tool.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

using namespace std::chrono_literals;

// Makes the tool follow `policy` while it lives.
class PolicyChosen {
 public:
  explicit PolicyChosen(const tool::ProgressPolicy& policy) : policy_(policy) {
    tool::SetProgressPolicy(&policy_);
  }
  ~PolicyChosen() { tool::SetProgressPolicy(nullptr); }
  PolicyChosen(const PolicyChosen&) = delete;
  PolicyChosen& operator=(const PolicyChosen&) = delete;

 private:
  tool::ProgressPolicy policy_;
};

// Entries enough for several updates of each command's progress, and an
// entry file that ends inside an entry, for repair.
struct Fixture {
  Fixture() {
    std::string entries;
    std::string json;
    for (int i = 0; i < 5000; ++i) {
      const std::string name = "P" + std::to_string(i);
      entries += name + "\r\nb\r\nx\r\nG\r\n0\r\n";
      json += std::string(i == 0 ? "" : ",\n") + "{\"name\": \"" + name +
              "\", \"byteText\": \"b\", \"extraText\": \"x\", \"groupKey\": "
              "\"G\", \"shared\": false}";
    }
    listed.WriteFile("mlovrtq.dat", entries);
    broken.WriteFile("mlovrtq.dat", entries + "cut\r\nb\r\n");
    documents.WriteFile("entries.json",
                        "{\"directory\": \"d\", \"groupKey\": null, "
                        "\"includeShared\": false, \"entries\": [" +
                            json + "]}");
  }
  ScratchDirectory listed;
  ScratchDirectory broken;
  ScratchDirectory target;
  ScratchDirectory documents;
};

struct CommandCase {
  const char* label;
  std::vector<std::string> (*arguments)(const Fixture&);
  const char* step;  // a step its progress names
  const char* unit;  // " MB (" or " entries ("
};

const CommandCase kCommands[] = {
    {"import",
     [](const Fixture& f) {
       return std::vector<std::string>{
           "import", Utf8Path(f.target.path()),
           Utf8Path(f.documents.path() / "entries.json")};
     },
     "tavrelo import: reading the document, ", " MB ("},
    {"import_saving",
     [](const Fixture& f) {
       return std::vector<std::string>{
           "import", Utf8Path(f.target.path()),
           Utf8Path(f.documents.path() / "entries.json")};
     },
     "tavrelo import: saving, 5000 of 5000 entries (100%)", " entries ("},
    {"list",
     [](const Fixture& f) {
       return std::vector<std::string>{"list", Utf8Path(f.listed.path())};
     },
     "tavrelo list: reading the entries, ", " MB ("},
    {"list_json",
     [](const Fixture& f) {
       return std::vector<std::string>{"list", Utf8Path(f.listed.path()),
                                       "--json"};
     },
     "tavrelo list: preparing the output, 4096 of 5000 entries", " entries ("},
    {"check",
     [](const Fixture& f) {
       return std::vector<std::string>{"check", Utf8Path(f.listed.path())};
     },
     "tavrelo check: reading the entry file, ", " MB ("},
    {"repair",
     [](const Fixture& f) {
       return std::vector<std::string>{"repair", Utf8Path(f.broken.path())};
     },
     "tavrelo repair: comparing the entry file, ", " MB ("},
};

// `err` without the status lines, each "\r" + text, and the spaces that
// take the last one away.
std::string WithoutStatusLines(const std::string& err) {
  std::string rest;
  std::size_t at = 0;
  while (at < err.size()) {
    if (err[at] != '\r') {
      rest += err[at++];
      continue;
    }
    const std::size_t next = err.find_first_of("\r\n", at + 1);
    at = next == std::string::npos ? err.size() : next;
  }
  return rest;
}

TEST(ToolProgress, IsShownAfterTheDelayAndTakenAwayAgain) {
  for (const CommandCase& command : kCommands) {
    SCOPED_TRACE(command.label);
    // Each run on files of its own, as they were.
    const Fixture plainFiles;
    const Fixture shownFiles;
    ProgramRun plain;
    ProgramRun shown;
    {
      const PolicyChosen never({false, 0ms, 0ms});
      plain = RunToolHere(command.arguments(plainFiles));
    }
    {
      const PolicyChosen always({true, 0ms, 0ms});
      shown = RunToolHere(command.arguments(shownFiles));
    }
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(shown.exitCode, plain.exitCode);
    EXPECT_NE(shown.err.find(command.step), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(command.unit), std::string::npos) << shown.err;
    // Nothing but status lines, the last one taken away by spaces.
    EXPECT_EQ(WithoutStatusLines(shown.err), "") << shown.err;
    const std::size_t last = shown.err.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    const std::size_t blank = shown.err.rfind('\r', last - 1);
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(shown.err.find_first_not_of(' ', blank + 1), last) << shown.err;
    // The output itself as without, none of it on stdout.
    EXPECT_EQ(LineCount(shown.out), LineCount(plain.out));
    EXPECT_EQ(shown.out.find('\r'), std::string::npos);

    // Both streams on one line of a terminal: the status is taken away by
    // spaces before the output begins there.
    const Fixture sharedFiles;
    ProgramRun shared;
    {
      const PolicyChosen always({true, 0ms, 0ms});
      shared = RunToolHere(command.arguments(sharedFiles), true);
    }
    const std::size_t cleared = shared.out.rfind('\r');
    ASSERT_NE(cleared, std::string::npos) << shared.out;
    const std::size_t blanked = shared.out.rfind('\r', cleared - 1);
    ASSERT_NE(blanked, std::string::npos);
    EXPECT_EQ(shared.out.find_first_not_of(' ', blanked + 1), cleared);
    EXPECT_EQ(shared.out.substr(cleared + 1).find('\r'), std::string::npos);
    EXPECT_EQ(LineCount(shared.out.substr(cleared + 1)), LineCount(plain.out));
  }
}

TEST(ToolProgress, NothingBeforeTheDelayNorWhereStderrIsNotATerminal) {
  const Fixture f;
  // The second asks stderr, which is a file here.
  for (const tool::ProgressPolicy& policy :
       {tool::ProgressPolicy{true, 3600s, 0ms},
        tool::ProgressPolicy{std::nullopt, 0ms, 0ms}}) {
    const PolicyChosen chosen(policy);
    for (const char* command : {"list", "check"}) {
      const ProgramRun run = RunToolHere({command, Utf8Path(f.listed.path())});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "") << command;
    }
  }
}

#ifndef _WIN32
// On a pseudo-terminal, without a policy's word on it, progress is shown.
TEST(ToolProgressPosix, IsShownOnATerminal) {
  const Fixture f;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const ScratchDirectory outputs;
  const int out = ::open((outputs.path() / "out").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(terminal, STDERR_FILENO);
  const bool onTerminal = tool::ErrorIsTerminal();
  int exitCode = -1;
  {
    const PolicyChosen soon({std::nullopt, 0ms, 0ms});
    exitCode = tool::RunTool({"check", Utf8Path(f.listed.path())});
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  for (const int fd : {savedOut, savedErr, out, terminal}) ::close(fd);
  const bool offTerminal = tool::ErrorIsTerminal();  // ctest's file or pipe

  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(master, buffer, sizeof buffer)) > 0) {
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  EXPECT_TRUE(onTerminal);
  EXPECT_FALSE(offTerminal);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(shown.find("tavrelo check: reading the entry file, "),
            std::string::npos)
      << shown;
  EXPECT_NE(outputs.ReadFile("out").find("5000 complete entries"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace tavrelo::testing
