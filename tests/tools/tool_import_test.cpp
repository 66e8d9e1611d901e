// "tavrelo import": a directory's entries, listed with --json and imported
// into another, come back with every field byte for byte, in one save;
// documents that are not of that form add nothing and say where they are
// wrong, at their first wrong token; an entry that cannot be stored adds
// nothing either; edited documents are taken; --skip-existing makes an
// import safe to run again; and a killed import leaves the file as it was
// or complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/fault_injection.h"
#include "common/file_bytes.h"
#include "store/entry_file.h"
#include "store/entry_file_lock.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tools/json_reader.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

// Entries whose every field is hard to carry: bytes of every value in the
// byte text, controls, quotes and backslashes, a CR at a text's end, empty
// texts, texts at their limits, malformed UTF-8, a byte-order mark, a zero
// byte, irregular shared flags and bare LF line ends.
std::string HostileEntries() {
  // Byte text of the first entry: the values 1 to 0xFF without LF, which would end its line, and
  // without 0x1A, 253 bytes in all. The CR among them is followed by 0x0E, so it is data and not
  // part of a line end.
  std::string allBytes;
  for (int byte = 1; byte <= 0xFF; ++byte) {
    if (byte != '\n' && byte != 0x1A) allBytes += static_cast<char>(byte);
  }
  // Six entries of five lines each, in the order name, byte text, extra text, group key, shared
  // flag; the last one has no line end after its flag. Literals are split after some hex escapes
  // because an escape takes in every hex digit that follows: "\xAF" followed directly by "c" would
  // be read as one value. The name with a zero byte is built with its length, 9, since a plain
  // literal would stop at the zero.
  return "\xC3\x9Cn\xC3\xAF"
         "c\xC3\xB6"
         "d\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n" +
         allBytes + "\r\n\r\nG\r\n1\r\n" +
         "a\x1B[2Jb\xC2\x9B \"q\" \\\\srv\\p\r\n\\\\srv\\p \"q\"\r\n"
         "tab\there\r\r\nG\r\n 01\r\n" +
         "\r\n\r\n\r\n\r\n7\r\n" +
         "\xFF\xC0\n\x80\xFF\n\xEF\xBB\xBFx\n\xC3\x9C-Gruppe\n0\n" +
         std::string(259, 'N') + "\r\n" + std::string(259, 'B') + "\r\n" +
         Repeat("\xE2\x82\xAC", 86) + "\r\nG\r\n1\r\n" +
         std::string("Nul\0after", 9) + "\r\nb\r\nx\r\nG\r\n0";
}

// The check does not end the test, as a function that returns a value cannot use ASSERT. After a
// failure callers get an empty value, so they must check how many entries came back before they
// index or compare.
JsonValue ParseOrFail(const std::string& text) {
  std::string error;
  const auto value = ParseJson(text, error);
  EXPECT_TRUE(value) << error << "\n" << text;
  return value ? *value : JsonValue{};
}

// Options in `more` go between the directory and --json. A failed run is recorded but its output
// is still returned.
std::string ListJson(const std::string& dir,
                     std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"list", dir};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back("--json");
  const ProgramRun run = RunTool(arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// Every field of every entry, as list --json shows them.
std::vector<std::string> Fields(const JsonValue& document) {
  std::vector<std::string> fields;
  for (const JsonValue& entry : document["entries"].array) {
    // The position comes first and consists of digits, so cutting at the first '|' removes exactly
    // the position, even where a text holds a '|' of its own. An entry reads like
    // "0|First|b|62|x|K|0": position, name, byte text, its hex, extra text, group key, shared.
    fields.push_back(
        std::to_string(static_cast<int>(entry["position"].number)) + "|" +
        entry["name"].string + "|" + entry["byteText"].string + "|" +
        entry["byteTextHex"].string + "|" + entry["extraText"].string + "|" +
        entry["groupKey"].string + "|" + (entry["shared"].boolean ? "1" : "0"));
  }
  return fields;
}

// Lists the source, saves the listing as a document, imports that into an empty directory and
// compares twice: the fields as listed, then the two data files byte for byte.
TEST(ToolImport, RoundTripsEveryFieldByteForByte) {
  const ScratchDirectory source;
  const ScratchDirectory target;
  const ScratchDirectory documents;
  source.WriteFile("mlovrtq.dat", HostileEntries());
  const std::string listed = ListJson(Utf8Path(source.path()));
  // A document name that is not ASCII, which Windows opens by UTF-16.
  const auto documentPath =
      documents.path() / std::filesystem::path(u8"Eintr\u00E4ge \u20AC.json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it. Binary mode keeps Windows from turning each LF of the listing into
  // CR LF.
  std::ofstream(documentPath, std::ios::binary) << listed;

  const ProgramRun run =
      RunTool({"import", Utf8Path(target.path()), Utf8Path(documentPath)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Added 6 of 6 entries"), std::string::npos) << run.out;

  const std::vector<std::string> before = Fields(ParseOrFail(listed));
  // Without this count two listings that both failed to parse would compare equal, as two empty
  // lists.
  ASSERT_EQ(before.size(), 6u);
  EXPECT_EQ(Fields(ParseOrFail(ListJson(Utf8Path(target.path())))), before);
  // The file holds what the library's own rewrite of the source holds.
  ASSERT_EQ(RunTool({"delete", Utf8Path(source.path()), "--name", "none",
                     "--group", "none"})
                .exitCode,
            0);
  // Compared inside EXPECT_TRUE, so a failure does not print the raw bytes of both files.
  EXPECT_TRUE(target.ReadFile("mlovrtq.dat") == source.ReadFile("mlovrtq.dat"));
}

// A listing of matches numbers them from 0 among themselves, which is also the numbering import
// asks of a document. The entries must then land behind the one already in the target, in the same
// order.
TEST(ToolImport, AddsAGroupListingAfterTheEntriesThere) {
  const ScratchDirectory source;
  const ScratchDirectory target;
  source.WriteFile("mlovrtq.dat", HostileEntries());
  target.WriteFile("mlovrtq.dat", "First\r\nb\r\nx\r\nK\r\n0\r\n");
  const std::string listed =
      ListJson(Utf8Path(source.path()), {"--group", "G", "--shared"});
  // The document lies in the target directory itself, next to the data file that the import
  // extends.
  target.WriteFile("matches.json", listed);

  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(target.path() / "matches.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> expected = Fields(ParseOrFail(listed));
  // The four entries with the key "G". The entry with an empty key and the flag "7" is not among
  // them although --shared is given, so "7" does not count as shared.
  ASSERT_EQ(expected.size(), 4u);
  const std::vector<std::string> after =
      Fields(ParseOrFail(ListJson(Utf8Path(target.path()))));
  // Must be fatal, because the loop below reads after[i + 1] for each of the four expected
  // entries.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], "0|First|b|62|x|K|0");
  // Numbered by file position now, one further on.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Both sides are cut at their first '|', which leaves out the position: "1|name..." and
    // "0|name..." both become "|name...".
    EXPECT_EQ(after[i + 1].substr(after[i + 1].find('|')),
              expected[i].substr(expected[i].find('|')));
  }
}

// --- Documents that are not of list's form ----------------------------------

// What list prints for one entry, the document every case below breaks.
constexpr char kValid[] =
    "{\n"
    "  \"directory\": \"d\",\n"
    "  \"groupKey\": null,\n"
    "  \"includeShared\": false,\n"
    "  \"entries\": [\n"
    "    {\"position\": 0, \"name\": \"P0\", \"byteText\": \"b\", "
    "\"byteTextHex\": \"62\", \"extraText\": \"x\", \"groupKey\": \"G\", "
    "\"shared\": false}\n"
    "  ]\n"
    "}\n";

// Replaces the first occurrence only, so `from` has to be long enough to pick the right one:
// "groupKey" stands both in the document and in its entry, and only the text with ": null" after
// it names the outer one. If `from` is not found, the failure is recorded and the document comes
// back unbroken.
std::string Replaced(const std::string& from, const std::string& to) {
  std::string document = kValid;
  const std::size_t at = document.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) document.replace(at, from.size(), to);
  return document;
}

struct DocumentCase {
  // Also becomes the name of the test, so it has to be unique and made of letters, digits and
  // underscores.
  const char* label;
  std::string document;
  std::size_t offset;   // where the fault is, in bytes
  const char* problem;  // a part of the message
};

// Where `marker` first stands in `document`.
std::size_t At(const std::string& document, const std::string& marker) {
  const std::size_t at = document.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return at;
}

// "line L, column C" of a byte offset: lines counted by LF, columns by
// characters (bytes that do not continue a UTF-8 sequence).
std::string Place(const std::string& document, std::size_t offset) {
  // Only the bytes before the offset count, so an offset at the very end of the document is valid
  // and gives the place just after the last character.
  const std::string before = document.substr(0, offset);
  const std::size_t lineStart = before.rfind('\n') + 1;  // npos + 1 is 0
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < before.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and add no column: the three bytes of a euro
    // sign move the column on by one.
    if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) ++column;
  }
  return "line " + std::to_string(LineCount(before) + 1) + ", column " +
         std::to_string(column);
}

// The marker has to stand first at the fault itself, since its first occurrence gives the offset
// the message is checked against.
DocumentCase Case(const char* label, std::string document,
                  const std::string& marker, const char* problem) {
  // Taken before the return statement, which moves the document away.
  const std::size_t offset = At(document, marker);
  return {label, std::move(document), offset, problem};
}

// For faults that are the end of the input itself: the expected place is one past the last byte.
DocumentCase AtEnd(const char* label, std::string document,
                   const char* problem) {
  const std::size_t offset = document.size();
  return {label, std::move(document), offset, problem};
}

std::vector<DocumentCase> DocumentCases() {
  const std::string valid = kValid;
  const std::string entry =
      "{\"position\": 0, \"name\": \"P0\", \"byteText\": \"b\", "
      "\"byteTextHex\": \"62\", \"extraText\": \"x\", \"groupKey\": \"G\", "
      "\"shared\": false}";
  // 3,000 good entries, then a bad one: nothing is added before the end.
  std::string many =
      "{\"directory\": \"d\", \"groupKey\": null, "
      "\"includeShared\": false, \"entries\": [\n";
  for (int i = 0; i < 3000; ++i) {
    std::string good = entry;
    good.replace(good.find("0,"), 1, std::to_string(i));
    many += good + ",\n";
  }
  std::string bad = entry;
  bad.replace(bad.find("0,"), 1, "3000");
  bad.replace(bad.find("\"62\""), 4, "\"6\"");
  many += bad + "\n]}\n";
  const std::string nested = Replaced("null", std::string(100000, '['));

  return {
      AtEnd("empty", "", "holds no value"),
      AtEnd("only_white_space", " \r\n\t\n  ", "holds no value"),
      Case("not_json", "P1 G 1\n", "P1", "expected a value, found 'P'"),
      Case("comment", "// exported\n" + valid, "//", "expected a value"),
      {"utf16_document", std::string("\xFF\xFE{\0\n\0", 6), 0, "UTF-16"},
      Case("top_level_array", "[" + entry + "]", "[",
           "the document must be an object"),
      Case("trailing_comma_in_entries", Replaced("false}\n  ]", "false},\n  ]"),
           "]\n}", "expected a value, found ']'"),
      Case("trailing_comma_in_object",
           Replaced("\"shared\": false}", "\"shared\": false,}"), "}\n  ]",
           "expected a key in double quotes"),
      Case("more_after_the_document", valid + "{}", "{}",
           "more after the document"),
      AtEnd("ends_inside", valid.substr(0, At(valid, "\"entries\"")),
            "expected a key in double quotes, found the end"),
      AtEnd("ends_inside_a_string", valid.substr(0, At(valid, "P0") + 1),
            "ends inside a string"),
      Case("key_twice",
           Replaced("\"name\": \"P0\"", "\"name\": \"P0\", \"name\": \"P1\""),
           "\"name\": \"P1\"", "the key \"name\" is given twice"),
      Case("unknown_member", Replaced("\"groupKey\": null", "\"group\": null"),
           "\"group\"", "the document has no member \"group\""),
      Case("unknown_entry_member",
           Replaced("\"shared\": false}", "\"shared\": false, \"colour\": 1}"),
           "\"colour\"", "an entry has no member \"colour\""),
      Case("entries_missing", Replaced("\"entries\"", "\"entry\""), "\"entry\"",
           "has no member \"entry\""),
      Case("member_missing", Replaced(", \"shared\": false}", "}"),
           "{\"position\"", "an entry lacks \"shared\""),
      Case("shared_as_string",
           Replaced("\"shared\": false", "\"shared\": \"false\""), "\"false\"",
           "\"shared\" must be true or false"),
      Case("name_as_number", Replaced("\"name\": \"P0\"", "\"name\": 7"), "7,",
           "\"name\" must be a string"),
      Case("name_as_object",
           Replaced("\"name\": \"P0\"", "\"name\": {\"text\": \"P0\"}"),
           "{\"text\"", "\"name\" must be a string"),
      Case("entry_as_array", Replaced("{\"position\"", "[{\"position\""),
           "[{\"position\"", "an entry must be an object"),
      Case("name_too_long_to_read",
           Replaced("\"P0\"", "\"" + std::string(70000, 'N') + "\""), "\"NNN",
           "longer than 65536 bytes"),
      Case("document_lacks_directory", Replaced("\"directory\": \"d\",", ""),
           "{", "the document lacks \"directory\""),
      Case("unknown_member_after_the_entries",
           Replaced("  ]\n}", "  ],\n  \"colour\": 1\n}"), "\"colour\"",
           "the document has no member \"colour\""),
      Case("entries_as_object",
           "{\"directory\": \"d\", \"groupKey\": null, \"includeShared\": "
           "false, \"entries\": {}}",
           "{}", "\"entries\" must be an array of entries"),
      Case("position_as_string",
           Replaced("\"position\": 0", "\"position\": \"0\""), "\"0\"",
           "\"position\" must be a number"),
      Case("position_with_leading_zero",
           Replaced("\"position\": 0", "\"position\": 00"), "00",
           "may not begin with 0"),
      Case("hex_odd", Replaced("\"62\"", "\"6\""), "\"6\"",
           "two hex digits for each byte"),
      Case("hex_not_hex", Replaced("\"62\"", "\"6g\""), "\"6g\"",
           "two hex digits for each byte"),
      Case("hex_zero_byte", Replaced("\"62\"", "\"6200\""), "\"6200\"",
           "zero byte"),
      Case("byte_text_disagrees",
           Replaced("\"byteText\": \"b\"", "\"byteText\": \"c\""), "\"c\"",
           "does not give the bytes"),
      Case("byte_text_neither_form",
           Replaced("\"byteText\": \"b\", \"byteTextHex\": \"62\", ", ""),
           "{\"position\"", "an entry lacks \"byteTextHex\" (or \"byteText\")"),
      Case("byte_text_bad_escape",
           Replaced("\"byteText\": \"b\", \"byteTextHex\": \"62\"",
                    "\"byteText\": \"\\\\q\""),
           "\"\\\\q\"", "\"byteText\" holds a backslash"),
      Case("byte_text_zero_byte",
           Replaced("\"byteText\": \"b\", \"byteTextHex\": \"62\"",
                    "\"byteText\": \"\\\\x00\""),
           "\"\\\\x00\"", "a text cannot hold a zero byte"),
      Case("byte_text_unescaped", Replaced("\"62\"", "\"e9\""), "\"b\"",
           "(for them it is \"\\\\xE9\")"),
      Case("raw_tab_in_string", Replaced("\"P0\"", "\"P\t0\""), "\t0",
           "control character in a string must be escaped"),
      Case("raw_line_feed_in_string", Replaced("\"P0\"", "\"P\n0\""), "\n0",
           "must be escaped"),
      Case("unknown_escape", Replaced("\"P0\"", "\"P\\q\""), "\\q",
           "no escape \\q"),
      Case("short_unicode_escape", Replaced("\"P0\"", "\"P\\u12\""),
           "\", \"byteText\"", "4 hex digits"),
      Case("lone_high_surrogate", Replaced("\"P0\"", "\"P\\ud800\""), "\\ud800",
           "high surrogate"),
      Case("lone_low_surrogate", Replaced("\"P0\"", "\"P\\udc00x\""), "\\udc00",
           "low surrogate"),
      Case("zero_in_a_name", Replaced("\"P0\"", "\"P\\u0000\""), "\"P\\u0000\"",
           "U+0000"),
      Case("malformed_utf8", Replaced("\"P0\"", "\"P\xFF\""), "\xFF",
           "malformed UTF-8"),
      Case("overlong_utf8", Replaced("\"P0\"", "\"P\xC0\xAF\""), "\xC0",
           "malformed UTF-8"),
      Case("encoded_surrogate", Replaced("\"P0\"", "\"P\xED\xA0\x80\""), "\xED",
           "malformed UTF-8"),
      Case("byte_outside_strings", Replaced("null", "\xC2\xA0null"), "\xC2",
           "expected a value, found byte 0xC2"),
      // Refused at the first bracket, however deep the rest would go.
      {"nested_arrays_as_root", std::string(100000, '['), 0,
       "the document must be an object"},
      Case("nested_arrays_as_a_key", nested, "[",
           "\"groupKey\" must be a string or null"),
      Case("huge_with_a_fault_at_the_end", many, "\"6\"", "two hex digits"),
  };
}

// Places counted by hand, so that the count above is not the only judge.
TEST(ToolImportDocumentPlace, CountsLinesAndCharacters) {
  const std::string document =
      Replaced("\"P0\"", "\"\xC3\x9C\xE2\x82\xAC\\x\"");
  EXPECT_EQ(Place(document, At(document, "\\x")), "line 6, column 32");
  const ProgramRun run = [&] {
    const ScratchDirectory documents;
    documents.WriteFile("entries.json", document);
    return RunTool({"import", Utf8Path(documents.path()),
                    Utf8Path(documents.path() / "entries.json")});
  }();
  // Exit code 2 stands for a document refused as a whole; the tests further down expect 1 where
  // the document is good but entries fail.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("line 6, column 32: there is no escape \\x"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Place(" \r\n\t\n  ", 7), "line 3, column 3");
}

// gtest finds this by its name and the type's namespace. It prints the label in place of documents
// that can be 100,000 bytes long.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.label; }

class ToolImportDocument : public ::testing::TestWithParam<DocumentCase> {};

// Runs once for each case. The document is kept out of the target directory, so that the target
// must still be empty at the end.
TEST_P(ToolImportDocument, IsRefusedWithItsPlaceBeforeAnythingIsAdded) {
  const DocumentCase& c = GetParam();
  const ScratchDirectory target;
  const ScratchDirectory documents;
  documents.WriteFile("entries.json", c.document);
  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(documents.path() / "entries.json")});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineCount(run.err), 1u) << run.err;
  const std::string place = Place(c.document, c.offset);
  // The file name before the place and the colon after it pin down both numbers: without the
  // colon, "column 3" would also be found in "column 32".
  EXPECT_NE(run.err.find("entries.json\", " + place + ": "), std::string::npos)
      << place << "\n"
      << run.err;
  EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was added"), std::string::npos);
  // Some documents hold raw tabs, line feeds and malformed bytes at the very place of the fault;
  // none of that may come through in the message as a control character.
  EXPECT_EQ(FirstTerminalControl(run.err), "") << run.err;
  EXPECT_EQ(target.List(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Documents, ToolImportDocument,
                         ::testing::ValuesIn(DocumentCases()),
                         [](const auto& test) { return test.param.label; });

// The document itself valid: that it parses is what makes the cases above
// about one fault each.
TEST(ToolImportDocumentFixture, TheUnbrokenDocumentIsAdded) {
  const ScratchDirectory target;
  target.WriteFile("entries.json", kValid);
  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(target.path() / "entries.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The "directory" member says "d", yet the entry goes into the directory given on the command
  // line. Each field becomes one line ended by CR LF, and a false shared flag becomes 0.
  EXPECT_EQ(target.ReadFile("mlovrtq.dat"), "P0\r\nb\r\nx\r\nG\r\n0\r\n");
  // With a byte-order mark too, as some Windows editors save UTF-8.
  const ScratchDirectory withMark;
  withMark.WriteFile("entries.json", "\xEF\xBB\xBF" + std::string(kValid));
  EXPECT_EQ(RunTool({"import", Utf8Path(withMark.path()),
                     Utf8Path(withMark.path() / "entries.json")})
                .exitCode,
            0);
  EXPECT_EQ(withMark.ReadFile("mlovrtq.dat"), "P0\r\nb\r\nx\r\nG\r\n0\r\n");
}

// --- Entries the library refuses ---------------------------------------------

std::string EntryJson(int position, const std::string& name,
                      const std::string& hex, const std::string& shown,
                      const std::string& extra, const std::string& group) {
  // The texts are pasted in as they are, so callers write JSON escapes themselves, as in
  // "two\\nlines". `hex` and `shown` have to describe the same bytes, or the whole document is
  // refused and no entry is tried.
  return "{\"position\": " + std::to_string(position) + ", \"name\": \"" +
         name + "\", \"byteText\": \"" + shown + "\", \"byteTextHex\": \"" +
         hex + "\", \"extraText\": \"" + extra + "\", \"groupKey\": \"" +
         group + "\", \"shared\": false}";
}

std::string Document(const std::vector<std::string>& entries) {
  std::string out =
      "{\"directory\": \"d\", \"groupKey\": null, "
      "\"includeShared\": false, \"entries\": [\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The last entry gets no comma, as a comma before the closing bracket is refused.
    out += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
  }
  return out + "]}\n";
}

// Texts over the limits, a line feed or a 0x1A are BdcSetOvPrinter's
// refusals: each such entry is named with its place, wherever it stands
// (the last one too), and none of the entries is added.
TEST(ToolImport, EntriesThatCannotBeStoredAddNothing) {
  const ScratchDirectory target;
  const std::string before = "First\r\nb\r\nx\r\nK\r\n0\r\n";
  target.WriteFile("mlovrtq.dat", before);
  // 87 characters of three bytes: 261 bytes, more than an entry holds.
  const std::string longName = Repeat("\xE2\x82\xAC", 87);
  target.WriteFile(
      "entries.json",
      Document({EntryJson(0, "A", "", "", "", "G"),
                EntryJson(1, longName, "", "", "", "G"),
                EntryJson(2, "B", "", "", "two\\nlines", "G"),
                EntryJson(3, "C\\u001b[2J", "", "", "", "end\\u001adata"),
                EntryJson(4, "E", "", "", "", "G"),
                EntryJson(5, "D", Repeat("41", 260), std::string(260, 'A'), "",
                          "G")}));
  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(target.path() / "entries.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineCount(run.err), 5u) << run.err;
  EXPECT_EQ(FirstTerminalControl(run.err), "") << run.err;
  std::size_t at = 0;
  for (const char* refused :
       {"entry 1 (", "entry 2 (\"B\", line 4", "entry 3 (\"C\\u001B[2J\"",
        "entry 5 (\"D\", line 7"}) {
    const std::size_t found = run.err.find(refused, at);
    ASSERT_NE(found, std::string::npos) << refused << "\n" << run.err;
    const std::size_t end = run.err.find('\n', found);
    EXPECT_NE(
        run.err.substr(found, end - found).find("RESULT_BAD_ARGUMENT (-5)"),
        std::string::npos)
        << run.err;
    at = end;
  }
  EXPECT_NE(
      run.err.find("nothing was added: 4 of 6 entries cannot be stored", at),
      std::string::npos)
      << run.err;
  EXPECT_EQ(target.ReadFile("mlovrtq.dat"), before);
  EXPECT_EQ(target.List(),
            (std::vector<std::string>{"entries.json", "mlovrtq.dat"}));

  // Beyond the first ten, the rest are counted.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back(EntryJson(i, "N", "", "", "", "G\\n"));
  }
  target.WriteFile("many.json", Document(many));
  const ProgramRun counted = RunTool({"import", Utf8Path(target.path()),
                                      Utf8Path(target.path() / "many.json")});
  EXPECT_EQ(counted.exitCode, 1);
  EXPECT_EQ(LineCount(counted.err), 11u) << counted.err;
  EXPECT_NE(counted.err.find("12 of 12 entries cannot be stored as they are "
                             "(the first 10 are reported above)"),
            std::string::npos)
      << counted.err;
  EXPECT_EQ(target.ReadFile("mlovrtq.dat"), before);
}

// A failure of the file or the directory adds nothing, and says so once.
TEST(ToolImport, FailureOfTheFileAddsNothing) {
  const ScratchDirectory target;
  const std::string broken = "P1\r\nb\r\nx\r\n";
  target.WriteFile("mlovrtq.dat", broken);
  const ScratchDirectory documents;
  documents.WriteFile("entries.json",
                      Document({EntryJson(0, "A", "", "", "", "G"),
                                EntryJson(1, "B", "", "", "", "G"),
                                EntryJson(2, "C", "", "", "", "G")}));
  const std::string document = Utf8Path(documents.path() / "entries.json");

  const ProgramRun run = RunTool({"import", Utf8Path(target.path()), document});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineCount(run.err), 1u) << run.err;
  EXPECT_NE(run.err.find("RESULT_BAD_FILE (-2)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("tavrelo repair"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was added"), std::string::npos) << run.err;
  EXPECT_EQ(target.ReadFile("mlovrtq.dat"), broken);

  // A directory that does not exist: -3, nothing created.
  const ProgramRun missing =
      RunTool({"import", Utf8Path(target.path() / "missing"), document});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("RESULT_WRITE_FAILED (-3)"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(target.Exists("missing"));
}

// A document with no entries is valid, as a listing without matches would be; the data file must
// not be created for it.
TEST(ToolImport, EmptyListingAddsNothingAndSucceeds) {
  const ScratchDirectory target;
  target.WriteFile("entries.json", Document({}));
  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(target.path() / "entries.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Added 0 of 0 entries"), std::string::npos);
  EXPECT_FALSE(target.Exists("mlovrtq.dat"));
}

// --- Edited documents
// ----------------------------------------------------------

// A document as people edit one: an entry deleted, positions gone, stale,
// repeated or fractional, members in another order, the byte text given by
// byteText alone (its notation, or plain UTF-8), by byteTextHex alone, or by
// both where they agree in another spelling.
TEST(ToolImport, EditedDocumentsAreTaken) {
  const ScratchDirectory source;
  source.WriteFile("mlovrtq.dat",
                   "P0\r\nb0\r\nx\r\nG\r\n0\r\nP1\r\nb1\r\nx\r\nG\r\n1\r\n"
                   "P2\r\nb2\r\nx\r\nG\r\n0\r\n");
  std::string listed = ListJson(Utf8Path(source.path()));
  // The middle entry's line removed, with the comma that ended it.
  const std::size_t p1 = At(listed, "{\"position\": 1");
  listed.erase(p1, listed.find('\n', p1) + 1 - p1);
  source.WriteFile("deleted.json", listed);
  const ScratchDirectory target;
  const ProgramRun run = RunTool({"import", Utf8Path(target.path()),
                                  Utf8Path(source.path() / "deleted.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(target.ReadFile("mlovrtq.dat"),
            "P0\r\nb0\r\nx\r\nG\r\n0\r\nP2\r\nb2\r\nx\r\nG\r\n0\r\n");

  const ScratchDirectory edited;
  edited.WriteFile(
      "entries.json",
      "{\"entries\": [\n"
      "  {\"name\": \"A\", \"byteText\": \"caf\\\\xE9 \\\\\\\\srv\", "
      "\"extraText\": \"\", \"groupKey\": \"G\", \"shared\": true},\n"
      "  {\"shared\": false, \"groupKey\": \"G\", \"extraText\": \"e\", "
      "\"byteTextHex\": \"c3a9\", \"name\": \"B\", \"position\": 7},\n"
      "  {\"position\": 7, \"name\": \"C\", \"byteText\": \"\\u00e9\\\\x41\", "
      "\"byteTextHex\": \"C3A941\", \"extraText\": \"\", \"groupKey\": \"G\", "
      "\"shared\": false},\n"
      "  {\"position\": 0.5, \"name\": \"D\", \"byteText\": \"\", "
      "\"extraText\": \"\", \"groupKey\": \"G\", \"shared\": false}\n"
      "], \"includeShared\": false, \"groupKey\": \"G\", \"directory\": "
      "\"d\"}");
  const ProgramRun editedRun =
      RunTool({"import", Utf8Path(edited.path()),
               Utf8Path(edited.path() / "entries.json")});
  EXPECT_EQ(editedRun.exitCode, 0) << editedRun.err;
  EXPECT_NE(editedRun.out.find("Added 4 of 4 entries"), std::string::npos)
      << editedRun.out;
  EXPECT_EQ(edited.ReadFile("mlovrtq.dat"),
            "A\r\ncaf\xE9 \\srv\r\n\r\nG\r\n1\r\n"
            "B\r\n\xC3\xA9\r\ne\r\nG\r\n0\r\n"
            "C\r\n\xC3\xA9\x41\r\n\r\nG\r\n0\r\n"
            "D\r\n\r\n\r\nG\r\n0\r\n");
}

// --- Running again
// ---------------------------------------------------------------

TEST(ToolImport, SkipExistingAddsNothingTheSecondTime) {
  const ScratchDirectory source;
  source.WriteFile("mlovrtq.dat", HostileEntries());
  std::string listed = ListJson(Utf8Path(source.path()));
  // An entry twice in the document: both are added, then both skipped.
  const std::size_t first = At(listed, "{\"position\": 0");
  const std::size_t firstEnd = listed.find('\n', first) + 1;
  listed.insert(firstEnd, listed.substr(first, firstEnd - first));
  const ScratchDirectory target;
  target.WriteFile("mlovrtq.dat", "First\r\nb\r\nx\r\nK\r\n0\r\n");
  target.WriteFile("entries.json", listed);
  std::vector<std::string> import = {"import", Utf8Path(target.path()),
                                     Utf8Path(target.path() / "entries.json"),
                                     "--skip-existing"};

  const ProgramRun firstRun = RunTool(import);
  EXPECT_EQ(firstRun.exitCode, 0) << firstRun.err;
  EXPECT_NE(firstRun.out.find("Added 7 of 7 entries to \""), std::string::npos)
      << firstRun.out;
  EXPECT_NE(firstRun.out.find(", 0 skipped as already there."),
            std::string::npos)
      << firstRun.out;
  const std::string afterFirst = target.ReadFile("mlovrtq.dat");
  EXPECT_EQ(Fields(ParseOrFail(ListJson(Utf8Path(target.path())))).size(), 8u);

  const ProgramRun second = RunTool(import);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("Added 0 of 7 entries"), std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find(", 7 skipped as already there."), std::string::npos)
      << second.out;
  EXPECT_TRUE(target.ReadFile("mlovrtq.dat") == afterFirst);

  // Without the option the same document is added again.
  import.pop_back();
  const ProgramRun again = RunTool(import);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("Added 7 of 7 entries"), std::string::npos);
  EXPECT_EQ(again.out.find("skipped"), std::string::npos) << again.out;
  EXPECT_EQ(Fields(ParseOrFail(ListJson(Utf8Path(target.path())))).size(), 15u);
}

// --- One save, and a stream
// ----------------------------------------------------------

std::string NumberedDocument(int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back(
        EntryJson(i, "P" + std::to_string(i), "62", "b", "x", "G"));
  }
  return Document(entries);
}

// The save's system calls, counted by the store's seam, are as many for a
// thousand entries as for one, and as for one rewrite of the file by a
// changing call (the thousand fit in one write).
TEST(ToolImport, TheWholeDocumentIsOneSave) {
  const ScratchDirectory documents;
  documents.WriteFile("one.json", NumberedDocument(1));
  documents.WriteFile("many.json", NumberedDocument(1000));
  const auto savingCalls = [&](const char* document) {
    const ScratchDirectory target;
    target.WriteFile("mlovrtq.dat", "First\r\nb\r\nx\r\nK\r\n0\r\n");
    platform::InjectFaultAtCall(INT_MAX, false);
    const ProgramRun run = RunToolHere({"import", Utf8Path(target.path()),
                                        Utf8Path(documents.path() / document)});
    const int calls = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return calls;
  };
  // One rewrite of the same file, as every changing call makes it.
  const ScratchDirectory saved;
  saved.WriteFile("mlovrtq.dat", "First\r\nb\r\nx\r\nK\r\n0\r\n");
  platform::InjectFaultAtCall(INT_MAX, false);
  {
    const EntryFileLock lock(saved.EntryFilePath());
    common::FileBytes bytes;
    platform::ReplacementAccess access;
    ReadEntryFile(saved.EntryFilePath(), bytes, access);
    EXPECT_EQ(RewriteEntryFile(saved.EntryFilePath(), bytes.view(), access,
                               nullptr, lock),
              kStoreOk);
  }
  const int oneSave = platform::FallibleCallsMade();
  platform::ClearInjectedFaults();
  EXPECT_GE(oneSave, 4) << "the seam does not see the save";
  EXPECT_EQ(savingCalls("one.json"), oneSave);
  EXPECT_EQ(savingCalls("many.json"), oneSave);
}

// A document whose root is an array is refused at its first byte, without
// reading on: the rest, 8 GiB that take no room (a sparse file), would cost
// minutes and all memory to read.
TEST(ToolImport, WrongRootIsRefusedBeforeTheRestIsRead) {
  const ScratchDirectory documents;
  const auto path = documents.path() / "huge.json";
  std::ofstream(path, std::ios::binary) << "[";
  std::filesystem::resize_file(path, std::uintmax_t{8} << 30);
  const ScratchDirectory target;
  const ProgramRun run =
      RunTool({"import", Utf8Path(target.path()), Utf8Path(path)});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("huge.json\", line 1, column 1: the document must be "
                         "an object"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(target.List(), std::vector<std::string>{});
}

// --- Interrupted
// -------------------------------------------------------------------------

// Ended at random moments, by SIGTERM or SIGKILL (on Windows, ended at
// once), an import leaves the file as it was or with every entry added,
// never some; what it left beside the file goes with the next save.
TEST(ToolImport, InterruptedImportLeavesTheFileAsItWasOrComplete) {
#ifdef _WIN32
  constexpr int kRounds = 12;  // each start costs about 0.1 s under Wine
#else
  constexpr int kRounds = 60;
#endif
  const ScratchDirectory documents;
  documents.WriteFile("entries.json", NumberedDocument(40000));
  const std::string document = Utf8Path(documents.path() / "entries.json");
  // A large file, so that its save takes a good part of the import's time.
  std::string before;
  for (int i = 0; i < 100000; ++i) {
    before += "Entry " + std::to_string(i) + "\r\nb\r\nx\r\nK\r\n0\r\n";
  }

  // One import uninterrupted: what a complete one leaves, and how long it
  // takes, the span the moments are drawn from.
  const ScratchDirectory reference;
  reference.WriteFile("mlovrtq.dat", before);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool({"import", Utf8Path(reference.path()), document}).exitCode,
            0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  const std::string complete = reference.ReadFile("mlovrtq.dat");

  std::mt19937 random(std::random_device{}());
  int asBefore = 0;
  int completed = 0;
  int leftSomething = 0;  // killed holding the lock, or inside the save
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const ScratchDirectory target;
    target.WriteFile("mlovrtq.dat", before);
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, span.count())(random));
    {
      StartedTool import({"import", Utf8Path(target.path()), document});
      std::this_thread::sleep_for(delay);
      if (round % 2 == 0) {
        import.Terminate();
      } else {
        import.Kill();
      }
      import.Wait();
    }
    const std::string after = target.ReadFile("mlovrtq.dat");
    ASSERT_TRUE(after == before || after == complete)
        << "the file holds " << after.size() << " bytes, neither the "
        << before.size() << " before nor the " << complete.size()
        << " of a complete import";
    ++(after == before ? asBefore : completed);
    if (target.List().size() > 1) ++leftSomething;
    // The next save clears what the import left; only the lock file, whose
    // policy is the lock's, may stay.
    ASSERT_EQ(
        RunTool({"add", Utf8Path(target.path()), "--name", "n", "--group", "g"})
            .exitCode,
        0);
    for (const std::string& name : target.List()) {
      EXPECT_TRUE(name == "mlovrtq.dat" || name == "mlovrtq.lck") << name;
    }
  }
  std::printf(
      "[ figures  ] %d rounds: %d as before, %d complete, %d left files "
      "beside it\n",
      kRounds, asBefore, completed, leftSomething);
  EXPECT_GT(asBefore, 0) << "no import was stopped before its end";
}

}  // namespace
}  // namespace tavrelo::testing
