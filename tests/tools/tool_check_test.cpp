// "tavrelo check" on small broken entry files: the findings it reports, its
// exit status, and whether the library then does what the report says.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scratch_directory.h"
#include "tavrelo.h"
#include "tools/json_reader.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

using Findings = std::vector<std::pair<int, std::string>>;  // line, kind

struct CheckCase {
  const char* label;
  std::string bytes;
  int exitCode;
  Findings findings;
  // BdcGetOvPrinterNum for group key "G", and in shared mode for a key that
  // no entry has: what the library makes of the file.
  int groupCount;
  int sharedCount;
  // What check reports after the library has rewritten the file (a delete
  // that removes nothing); only for files that the library accepts.
  Findings afterRewrite;
};

std::string Entry(const std::string& name, const std::string& byteText,
                  const std::string& shared) {
  return name + "\r\n" + byteText + "\r\nx\r\nG\r\n" + shared + "\r\n";
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::vector<CheckCase> Cases() {
  const std::string one = Entry("P1", "b", "0");
  return {
      {"clean", one + Entry("P2", "", "1"), 0, {}, 2, 1, {}},
      {"empty", "", 0, {}, 0, 0, {}},
      {"carriage_returns_are_data", Entry("P\r1", "b\r", "0"), 0, {}, 1, 0, {}},
      {"four_lines",
       "P1\r\nb\r\nx\r\nG\r\n",
       1,
       {{1, "incomplete-entry"}},
       -2,
       -2,
       {}},
      {"blank_line_after_last_entry",
       one + "\r\n",
       1,
       {{6, "incomplete-entry"}},
       -2,
       -2,
       {}},
      {"six_lines", one + "P2\r\n", 1, {{6, "incomplete-entry"}}, -2, -2, {}},
      {"bare_line_feed",
       "P1\nb\r\nx\r\nG\r\n0\r\n",
       1,
       {{1, "bare-line-feed"}},
       1,
       0,
       {}},
      {"line_feeds_only",
       "P1\nb\nx\nG\n1\n",
       1,
       {{1, "bare-line-feed"},
        {2, "bare-line-feed"},
        {3, "bare-line-feed"},
        {4, "bare-line-feed"},
        {5, "bare-line-feed"}},
       1,
       1,
       {}},
      {"no_line_end",
       "P1\r\nb\r\nx\r\nG\r\n1",
       1,
       {{5, "no-line-end"}},
       1,
       1,
       {}},
      {"byte_order_mark",
       "\xEF\xBB\xBF" + one,
       1,
       {{1, "byte-order-mark"}},
       1,
       0,
       {{1, "byte-order-mark"}}},
      {"bytes_after_end_of_data",
       one + "\x1Agarbage\r\n",
       1,
       {{6, "end-of-data-byte"}},
       1,
       0,
       {}},
      {"end_of_data_inside_entry",
       "P1\r\nb\x1A\r\nx\r\nG\r\n0\r\n",
       1,
       {{1, "incomplete-entry"}, {2, "no-line-end"}, {2, "end-of-data-byte"}},
       -2,
       -2,
       {}},
      {"shared_flags",
       Entry("A", "", "01") + Entry("B", "", "7") + Entry("C", "", "") +
           Entry("D", "", " +1x"),
       1,
       {{5, "shared-flag"},
        {10, "shared-flag"},
        {15, "shared-flag"},
        {20, "shared-flag"}},
       4,
       2,
       {}},
      {"malformed_utf8",
       Entry("P\xFF"
             "1",
             "\xFF", "0"),
       1,
       {{1, "malformed-utf8"}},
       1,
       0,
       {}},
      {"zero_byte",
       Entry(std::string("P1\0tail", 7), std::string("b\0c", 3), "0"),
       1,
       {{1, "zero-byte"}, {2, "zero-byte"}},
       1,
       0,
       {}},
      {"name_too_long",
       Entry(std::string(300, 'n'), "", "0"),
       1,
       {{1, "too-long"}},
       1,
       0,
       {}},
      {"byte_text_too_long",
       Entry("P1", std::string(300, 'b'), "0"),
       1,
       {{2, "too-long"}},
       1,
       0,
       {}},
      // 100 euro signs: 100 UTF-16 units, 300 bytes of UTF-8.
      {"utf8_form_too_long",
       Entry(Repeat("\xE2\x82\xAC", 100), "", "0"),
       1,
       {{1, "utf8-too-long"}},
       1,
       0,
       {{1, "utf8-too-long"}}},
  };
}

// Test names in ctest show the case's label, not the object's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.label; }

class ToolCheck : public ::testing::TestWithParam<CheckCase> {
 protected:
  Findings CheckFindings(const std::string& dir, int expectedExit) {
    const ProgramRun run = RunTool({"check", dir, "--json"});
    EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
    std::string error;
    const auto report = ParseJson(run.out, error);
    EXPECT_TRUE(report) << error << "\n" << run.out;
    Findings findings;
    if (!report) return findings;
    for (const JsonValue& finding : (*report)["findings"].array) {
      EXPECT_FALSE(finding["detail"].string.empty());
      EXPECT_FALSE(finding["action"].string.empty());
      findings.emplace_back(static_cast<int>(finding["line"].number),
                            finding["kind"].string);
    }
    return findings;
  }

  ScratchDirectory scratch_;
};

TEST_P(ToolCheck, ReportsWhatTheLibraryDoes) {
  const CheckCase& c = GetParam();
  scratch_.WriteFile("mlovrtq.dat", c.bytes);
  const std::string dir = Utf8Path(scratch_.path());

  EXPECT_EQ(CheckFindings(dir, c.exitCode), c.findings);

  // The text report names the same lines.
  const ProgramRun text = RunTool({"check", dir});
  EXPECT_EQ(text.exitCode, c.exitCode);
  for (const auto& [line, kind] : c.findings) {
    const std::string label =
        "line " + std::to_string(line) + " [" + kind + "] ";
    EXPECT_NE(text.out.find(label), std::string::npos) << text.out;
  }

  const std::u16string wide = scratch_.Wide();
  const auto* directory = reinterpret_cast<const tavrelo_char16*>(wide.c_str());
  const auto* group = reinterpret_cast<const tavrelo_char16*>(u"G");
  const auto* nowhere = reinterpret_cast<const tavrelo_char16*>(u"no group");
  EXPECT_EQ(BdcGetOvPrinterNum(group, 0, directory), c.groupCount);
  EXPECT_EQ(BdcGetOvPrinterNum(nowhere, 1, directory), c.sharedCount);

  const ProgramRun rewrite =
      RunTool({"delete", dir, "--name", "no name", "--group", "no group"});
  if (c.groupCount < 0) {
    EXPECT_EQ(rewrite.exitCode, 1);
    EXPECT_EQ(scratch_.ReadFile("mlovrtq.dat"), c.bytes);
    return;
  }
  ASSERT_EQ(rewrite.exitCode, 0) << rewrite.err;
  EXPECT_EQ(CheckFindings(dir, c.afterRewrite.empty() ? 0 : 1), c.afterRewrite);
  if (c.findings.empty()) {
    // A clean file is one the library rewrites byte for byte.
    EXPECT_EQ(scratch_.ReadFile("mlovrtq.dat"), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolCheck, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

TEST(ToolCheckFailures, MissingFileCannotBeRead) {
  ScratchDirectory scratch;
  const ProgramRun run = RunTool({"check", Utf8Path(scratch.path())});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("RESULT_NO_FILE (-1)"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tavrelo::testing
