// The tool at work: a session of adding, listing, counting, deleting and
// removing, in a directory whose name is not ASCII, with --json output parsed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/scratch_directory.h"
#include "tools/json_reader.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

// "Ünïcödé €" and "Drucker-Büro" in UTF-8.
constexpr char kUnicodeName[] =
    "\xC3\x9Cn\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9 \xE2\x82\xAC";
// The char8_t type makes std::filesystem::path read the name as UTF-8, whatever the platform's
// narrow encoding is.
constexpr char8_t kDirectoryName[] = u8"Drucker-B\u00FCro";

// Gives each test a fresh directory with a non-ASCII name, and helpers that run the tool there.
// The directory starts without an entry file, so a test has to add an entry or create the file
// first.
class ToolSession : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = scratch_.path() / kDirectoryName;
    std::filesystem::create_directory(directory_);
    dir_ = Utf8Path(directory_);
  }

  // Runs a command that must succeed silently on stderr.
  std::string Succeed(std::vector<std::string> arguments) {
    // The checks do not stop the test: the output is returned even after a failure. The arguments
    // must not be empty, as the first one labels the message.
    const ProgramRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }

  JsonValue Json(std::vector<std::string> arguments) {
    const std::string out = Succeed(std::move(arguments));
    std::string error;
    auto value = ParseJson(out, error);
    EXPECT_TRUE(value) << error << "\n" << out;
    // Output that does not parse has already failed the test above; the default value only lets
    // the caller carry on.
    return value ? *value : JsonValue{};
  }

  std::string FileBytes() const {
    // Binary mode keeps CR LF visible on Windows, where text mode would turn it into LF.
    std::ifstream in(directory_ / "mlovrtq.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchDirectory scratch_;
  std::filesystem::path directory_;
  std::string dir_;
};

TEST_F(ToolSession, AddListCountDeleteRemove) {
  Succeed({"add", dir_, "--name", "P1", "--group", "G1", "--byte-text",
           "caf\\xE9 \\\\", "--extra", "2nd floor"});
  Succeed({"add", dir_, "--name", kUnicodeName, "--group", "G1"});
  Succeed({"add", dir_, "--name", "P3", "--group", "G2", "--shared"});
  // Repeats the first entry's name and group: adding does not replace, so the file now holds four
  // entries.
  Succeed({"add", dir_, "--name", "P1", "--group", "G1"});

  // The byte text reaches the file byte for byte, escapes undone.
  EXPECT_EQ(FileBytes().substr(0, 16), "P1\r\ncaf\xE9 \\\r\n2nd ");

  // G1 holds P1, the Unicode name and P1 again. Shared mode adds P3 from G2, and the lower-case
  // key finds nothing because keys are compared by case.
  EXPECT_EQ(Succeed({"count", dir_, "--group", "G1"}), "3\n");
  EXPECT_EQ(Succeed({"count", dir_, "--group", "G1", "--shared"}), "4\n");
  EXPECT_EQ(Succeed({"count", dir_, "--group", "g1"}), "0\n");

  const std::string table = Succeed({"list", dir_, "--group", "G1"});
  EXPECT_NE(table.find("caf\\xE9 \\\\"), std::string::npos) << table;
  EXPECT_NE(table.find(kUnicodeName), std::string::npos) << table;
  // Three entries and one line more.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;

  // Without a group the list holds all four entries in the order they were added, and groupKey is
  // null rather than an empty string.
  const JsonValue all = Json({"list", dir_, "--json"});
  EXPECT_EQ(all["directory"].string, dir_);
  EXPECT_EQ(all["groupKey"].type, JsonValue::Type::kNull);
  ASSERT_EQ(all["entries"].array.size(), 4u);
  const JsonValue& first = all["entries"][0];
  EXPECT_EQ(first["position"].number, 0);
  EXPECT_EQ(first["name"].string, "P1");
  EXPECT_EQ(first["byteText"].string, "caf\\xE9 \\\\");
  // The raw bytes behind the escaped text: c, a, f, E9, a space and one backslash.
  EXPECT_EQ(first["byteTextHex"].string, "636166e9205c");
  EXPECT_EQ(first["extraText"].string, "2nd floor");
  EXPECT_EQ(first["groupKey"].string, "G1");
  EXPECT_FALSE(first["shared"].boolean);
  EXPECT_EQ(all["entries"][1]["name"].string, kUnicodeName);
  EXPECT_EQ(all["entries"][2]["position"].number, 2);
  EXPECT_TRUE(all["entries"][2]["shared"].boolean);
  EXPECT_EQ(all["entries"][3]["extraText"].string, "");

  // Shared mode also finds the shared entry of another group, numbered among
  // the matches.
  const JsonValue shared =
      Json({"list", dir_, "--group", "G1", "--shared", "--json"});
  EXPECT_EQ(shared["groupKey"].string, "G1");
  EXPECT_TRUE(shared["includeShared"].boolean);
  ASSERT_EQ(shared["entries"].array.size(), 4u);
  EXPECT_EQ(shared["entries"][2]["name"].string, "P3");
  EXPECT_EQ(shared["entries"][2]["groupKey"].string, "G2");
  EXPECT_EQ(shared["entries"][3]["position"].number, 3);

  // P3 is third in the file but has position 0 here, since positions count the matches of the
  // query.
  const JsonValue group2 = Json({"list", dir_, "--group", "G2", "--json"});
  ASSERT_EQ(group2["entries"].array.size(), 1u);
  EXPECT_EQ(group2["entries"][0]["position"].number, 0);

  // One delete takes both entries named P1 in G1. Deleting again matches nothing, yet still counts
  // as success with exit code 0.
  EXPECT_EQ(Succeed({"delete", dir_, "--name", "P1", "--group", "G1"}),
            "Deleted 2 entries.\n");
  EXPECT_EQ(Succeed({"count", dir_, "--group", "G1"}), "1\n");
  EXPECT_EQ(Succeed({"delete", dir_, "--name", "P1", "--group", "G1"}),
            "Deleted 0 entries.\n");

  // The Unicode name and P3 are what is left.
  const ProgramRun check = RunTool({"check", dir_});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("2 complete entries, no findings."),
            std::string::npos)
      << check.out;

  // Only the entry file goes; the directory stays. A count now fails with exit code 1, whereas a
  // group without matches in an existing file gave 0 and success.
  Succeed({"remove", dir_});
  EXPECT_FALSE(std::filesystem::exists(directory_ / "mlovrtq.dat"));
  EXPECT_TRUE(std::filesystem::exists(directory_));
  const ProgramRun count = RunTool({"count", dir_, "--group", "G1"});
  EXPECT_EQ(count.exitCode, 1);
  EXPECT_NE(count.err.find("RESULT_NO_FILE (-1)"), std::string::npos);
}

TEST_F(ToolSession, EmptyListsAreValidJson) {
  // Creates an entry file of zero bytes, which is a valid empty list, unlike a file that is
  // absent.
  std::ofstream(directory_ / "mlovrtq.dat", std::ios::binary).close();
  for (const auto& arguments :
       {std::vector<std::string>{"list", dir_, "--json"},
        std::vector<std::string>{"list", dir_, "--group", "G", "--json"}}) {
    const JsonValue value = Json(arguments);
    // The type is checked as well as the size, so a null in place of the empty array would fail.
    EXPECT_EQ(value["entries"].type, JsonValue::Type::kArray);
    EXPECT_TRUE(value["entries"].array.empty());
  }
  EXPECT_NE(Succeed({"list", dir_}).find("(no entries)"), std::string::npos);
}

// Texts that JSON must escape come back intact from the parsed output.
TEST_F(ToolSession, JsonEscapesTextsExactly) {
  // The lone CR must not end the name's line in the entry file: the list below still finds one
  // entry with the whole name.
  const std::string name = "quote \" back\\slash\ttab \r cr";
  Succeed({"add", dir_, "--name", name, "--group", "G", "--byte-text",
           "\\x01\\x7F\\xFF\""});
  const JsonValue value = Json({"list", dir_, "--group", "G", "--json"});
  ASSERT_EQ(value["entries"].array.size(), 1u);
  EXPECT_EQ(value["entries"][0]["name"].string, name);
  // Two layers are at work: JSON escaping is undone by the parser, while the byte text's own \x
  // escapes remain. The quote appears as 22 at the end of the hex form.
  EXPECT_EQ(value["entries"][0]["byteText"].string, "\\x01\\x7F\\xFF\"");
  EXPECT_EQ(value["entries"][0]["byteTextHex"].string, "017fff22");
  // The table keeps one entry on one line.
  const std::string table = Succeed({"list", dir_});
  // One entry and one line more, so no line feed comes from the name or the byte text.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
}

}  // namespace
}  // namespace tavrelo::testing
