// "tavrelo list" on entry files made to harm whoever looks into them, and on
// a large file of many kinds of entries: the table shows every control
// character escaped, JSON keeps the texts exact, and a list of matches is
// exactly what fetching the matches one by one gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/reference_utf8.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"
#include "tools/json_reader.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// --- Escaping ---------------------------------------------------------------

struct EscapeCase {
  const char* label;
  std::string stored;  // the bytes of a name, extra text and group key line
  std::string shown;   // what the table shows of each
  std::string loaded;  // the text loaded, as UTF-8; empty: `stored` itself
};

std::vector<EscapeCase> EscapeCases() {
  return {
      {"escape_sequence", "a\x1B[2Jb", "a\\u001B[2Jb", ""},
      {"tab_and_carriage_return", "a\tb\rc", "a\\u0009b\\u000Dc", ""},
      {"other_c0", "\x01\x07\x08\x0B\x0C\x1F",
       "\\u0001\\u0007\\u0008\\u000B\\u000C\\u001F", ""},
      {"delete", "a\x7F", "a\\u007F", ""},
      {"c1_control_sequence_introducer",
       "a\xC2\x9B"
       "31m",
       "a\\u009B31m", ""},
      {"c1_first_and_last", "\xC2\x80\xC2\x9F", "\\u0080\\u009F", ""},
      {"bidi_embeddings_and_overrides",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u202A\\u202B\\u202C\\u202D\\u202E", ""},
      {"bidi_isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "\\u2066\\u2067\\u2068\\u2069", ""},
      {"bidi_marks", "x\xE2\x80\x8Ey\xE2\x80\x8Fz\xD8\x9C",
       "x\\u200Ey\\u200Fz\\u061C", ""},
      // No-break space, paragraph separator, narrow no-break space, U+2065,
      // zero-width joiner, Arabic semicolon: next to the escaped ones, shown.
      {"neighbours_are_shown",
       "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x80\x8D\xD8\x9B "
       "\xC3\xA9\xE2\x82\xAC",
       "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x80\x8D\xD8\x9B "
       "\xC3\xA9\xE2\x82\xAC",
       ""},
      {"backslashes_are_shown", "\\\\srv\\p", "\\\\srv\\p", ""},
      // Characters that show as nothing, so that "\uFEFFA" would look like
      // "A": a byte-order mark read as a name's first character, the
      // zero-width space and the word joiner.
      {"invisible_characters",
       "\xEF\xBB\xBF"
       "A\xE2\x80\x8B"
       "B\xE2\x81\xA0"
       "C",
       "\\uFEFFA\\u200BB\\u2060C", ""},
      // A lone 0x9B byte, and a sequence cut short: U+FFFD each.
      {"malformed_bytes_load_as_replacements",
       "a\x9B"
       "b\xC2",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
}

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }

class ToolListEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ToolListEscape, TableEscapesControlsAndJsonKeepsTexts) {
  const EscapeCase& c = GetParam();
  const std::string loaded = c.loaded.empty() ? c.stored : c.loaded;
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", c.stored + "\r\nb\r\n" + c.stored + "\r\n" +
                                       c.stored + "\r\n1\r\n");
  const std::string dir = Utf8Path(scratch.path());

  // Every entry in file order, and the matches of a query in shared mode,
  // which show the group keys of the shared entries.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", dir},
        std::vector<std::string>{"list", dir, "--group", "none", "--shared"}}) {
    SCOPED_TRACE(arguments.size() == 2 ? "list" : "list --group");
    const ProgramRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FirstTerminalControl(run.out), "") << run.out;
    // A header and one row, holding name, extra text and group key so.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    const std::string row = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(row.rfind("0  " + c.shown + "  b  ", 0), 0u) << row;
    EXPECT_EQ(Occurrences(row, c.shown), 3u) << row;
  }

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", dir, "--json"},
        std::vector<std::string>{"list", dir, "--group", "none", "--shared",
                                 "--json"}}) {
    const ProgramRun run = RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FirstTerminalControl(run.out), "") << run.out;
    std::string error;
    const auto value = ParseJson(run.out, error);
    ASSERT_TRUE(value) << error << "\n" << run.out;
    ASSERT_EQ((*value)["entries"].array.size(), 1u);
    const JsonValue& entry = (*value)["entries"][0];
    EXPECT_EQ(entry["name"].string, loaded);
    EXPECT_EQ(entry["extraText"].string, loaded);
    EXPECT_EQ(entry["groupKey"].string, loaded);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ToolListEscape,
                         ::testing::ValuesIn(EscapeCases()),
                         [](const auto& test) { return test.param.label; });

// --- Listing the matches of a query -----------------------------------------

// Group key lines and what they load as: CRs that are data, a key cut to
// 259 units, malformed UTF-8, a zero byte, keys too long for a remembered
// tail.
const std::array<std::string, 9> kGroupKeyLines = {"G",
                                                   "g",
                                                   "G\r",
                                                   "",
                                                   "\xC3\x9C-Gruppe",
                                                   std::string(300, 'K'),
                                                   "G\xFF",
                                                   Repeat("G", 40),
                                                   std::string("G\0x", 3)};

// Shared flags that read as shared, and as not shared, in several spellings.
const std::array<std::string, 10> kSharedLines = {"0", "1",   "01", " 1", "2",
                                                  "",  "1\r", "-1", "1x", "+1"};

// 1,000 entries of every combination of group key, shared flag and line end,
// over 256 KiB in all.
std::string ManyEntries() {
  std::string out;
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::string end = i % 7 < 3 ? "\n" : "\r\n";
    out += "P" + std::to_string(i) + (i % 4 == 0 ? "\xC3\xA9" : "") + end;
    out += std::string("b\xE9\x01\\") + static_cast<char>(0x80 + i % 100) + end;
    out += Repeat("\xE2\x82\xAC", 60 + i % 90) + end;
    out += kGroupKeyLines[i % kGroupKeyLines.size()] + end;
    out += kSharedLines[i % kSharedLines.size()] + "\r\n";
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "0123456789abcdef"[byte >> 4];
    out += "0123456789abcdef"[byte & 0x0F];
  }
  return out;
}

struct Match {
  int position;
  std::string name;  // UTF-8
  std::string byteTextHex;
  std::string extraText;
  std::string groupKey;
  bool shared;

  friend bool operator==(const Match&, const Match&) = default;
};

void PrintTo(const Match& m, std::ostream* out) {
  *out << m.position << " " << m.name << " " << m.byteTextHex << " "
       << m.extraText << " " << m.groupKey << " " << m.shared;
}

template <std::size_t N>
std::string Utf8(const std::array<tavrelo_char16, N>& units) {
  std::u16string text;
  for (const tavrelo_char16 unit : units) {
    if (unit == 0) break;
    text += static_cast<char16_t>(unit);
  }
  return ReferenceUtf8(text);
}

// The matches as BdcGetOvPrinter fetches them, position by position.
std::vector<Match> FetchOneByOne(const ScratchDirectory& scratch,
                                 const std::u16string& groupKey, bool shared) {
  const std::string directory = scratch.Narrow();
  std::vector<Match> matches;
  for (std::int32_t index = 0;; ++index) {
    std::array<tavrelo_char16, TEXT_CAPACITY> name{};
    std::array<char, TEXT_CAPACITY> byteText{};
    std::array<tavrelo_char16, TEXT_CAPACITY> extraText{};
    std::array<tavrelo_char16, TEXT_CAPACITY> key{};
    std::copy(groupKey.begin(), groupKey.end(), key.begin());
    std::int32_t includeShared = shared ? 1 : 0;
    if (BdcGetOvPrinter(index, name.data(), byteText.data(), extraText.data(),
                        key.data(), &includeShared,
                        directory.c_str()) != index + 1) {
      return matches;
    }
    matches.push_back({index, Utf8(name), Hex(byteText.data()), Utf8(extraText),
                       Utf8(key), includeShared == 1});
  }
}

struct Query {
  const char* label;
  std::u16string groupKey;
  bool shared;
};

std::vector<Query> Queries() {
  return {
      {"key", u"G", false},
      {"key_shared", u"G", true},
      {"other_case", u"g", false},
      {"carriage_return_in_key", u"G\r", false},
      {"empty_key_shared", u"", true},
      {"not_ascii", u"\u00DC-Gruppe", false},
      {"cut_key", std::u16string(259, u'K'), false},
      {"replacement_character", u"G\uFFFD", false},
      {"long_key_shared", std::u16string(40, u'G'), true},
      {"nothing", u"nothing", false},
      {"nothing_shared", u"nothing", true},
  };
}

void PrintTo(const Query& q, std::ostream* out) { *out << q.label; }

class ToolListGroup : public ::testing::TestWithParam<Query> {};

TEST_P(ToolListGroup, ListsWhatFetchingOneByOneGives) {
  const Query& q = GetParam();
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", ManyEntries());
  const std::string dir = Utf8Path(scratch.path());
  std::vector<std::string> arguments = {"list", dir, "--group",
                                        ReferenceUtf8(q.groupKey)};
  if (q.shared) arguments.push_back("--shared");

  const std::vector<Match> expected =
      FetchOneByOne(scratch, q.groupKey, q.shared);
  const std::u16string wide = scratch.Wide();
  EXPECT_EQ(BdcGetOvPrinterNum(
                reinterpret_cast<const tavrelo_char16*>(q.groupKey.c_str()),
                q.shared ? 1 : 0,
                reinterpret_cast<const tavrelo_char16*>(wide.c_str())),
            static_cast<int>(expected.size()));

  arguments.push_back("--json");
  const ProgramRun json = RunTool(arguments);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  std::string error;
  const auto value = ParseJson(json.out, error);
  ASSERT_TRUE(value) << error;
  std::vector<Match> listed;
  for (const JsonValue& entry : (*value)["entries"].array) {
    listed.push_back({static_cast<int>(entry["position"].number),
                      entry["name"].string, entry["byteTextHex"].string,
                      entry["extraText"].string, entry["groupKey"].string,
                      entry["shared"].boolean});
  }
  EXPECT_EQ(listed, expected);

  // The table: a header, then a row for each match, or "(no entries)".
  arguments.pop_back();
  const ProgramRun table = RunTool(arguments);
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'),
            1 + static_cast<std::ptrdiff_t>(
                    std::max<std::size_t>(expected.size(), 1)));
  for (const Match& match : expected) {
    EXPECT_NE(table.out.find("  " + match.name + "  "), std::string::npos)
        << match.name;
  }
  if (expected.empty()) {
    EXPECT_NE(table.out.find("(no entries)"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Queries, ToolListGroup, ::testing::ValuesIn(Queries()),
                         [](const auto& test) { return test.param.label; });

// Enough matches of the queries above to matter.
TEST(ToolListGroupFixture, HasManyMatchesOfEveryKind) {
  ScratchDirectory scratch;
  const std::string bytes = ManyEntries();
  EXPECT_GT(bytes.size(), 256u * 1024u);
  scratch.WriteFile("mlovrtq.dat", bytes);
  EXPECT_GT(FetchOneByOne(scratch, u"G", true).size(), 500u);
  // A key line "G\r" with a bare LF after it reads as "G" and a CR LF.
  EXPECT_GT(FetchOneByOne(scratch, u"G\r", false).size(), 50u);
  EXPECT_GT(FetchOneByOne(scratch, std::u16string(40, u'G'), false).size(),
            100u);
}

}  // namespace
}  // namespace tavrelo::testing
