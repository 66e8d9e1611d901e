// The tool's JSON reader takes its text a piece at a time: whatever the
// pieces, the entries, the faults and their offsets are the same, and the
// places counted for offsets are those counted by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry_document.h"
#include "json_tokens.h"
#include "support/test_text.h"

namespace tavrelo::testing {
namespace {

using tool::EntryDocumentReader;
using tool::JsonPlace;
using tool::JsonSource;
using tool::JsonTokens;

// A text handed out in pieces of one size.
class PiecesOf : public JsonSource {
 public:
  PiecesOf(std::string_view text, std::size_t piece)
      : text_(text), piece_(piece) {}
  bool Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    got = std::min({capacity, piece_, text_.size() - at_});
    std::copy_n(text_.data() + at_, got, buffer);
    at_ += got;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Everything the reader makes of a text: each entry with its offset, then
// how it ended.
std::string Reading(std::string_view text, std::size_t piece) {
  PiecesOf source(text, piece);
  JsonTokens tokens(source);
  EntryDocumentReader reader(tokens);
  std::string out;
  PrinterEntry entry;
  std::uint64_t offset = 0;
  EntryDocumentReader::Step step;
  while ((step = reader.Next(entry, offset)) ==
         EntryDocumentReader::Step::kEntry) {
    out += std::to_string(offset) + ":" +
           std::string(entry.name.begin(), entry.name.end()) + "|" +
           entry.byteText + "|" +
           std::string(entry.extraText.begin(), entry.extraText.end()) + "|" +
           std::string(entry.groupKey.begin(), entry.groupKey.end()) + "|" +
           std::to_string(entry.shared) + "\n";
  }
  if (step == EntryDocumentReader::Step::kFault) {
    out += "fault at " + std::to_string(reader.problemOffset()) + ": " +
           reader.problem();
  } else {
    out += "end";
  }
  return out;
}

const std::string kEntry =
    "{\"position\": 0, \"name\": \"P\\u00dc\\ud83d\\ude00\xE2\x82\xAC\", "
    "\"byteText\": \"\\\\xE9\\\\\\\\\", \"byteTextHex\": \"e95c\", "
    "\"extraText\": \"tab\\there \\\"q\\\" \\/\", \"groupKey\": \"G\", "
    "\"shared\": true}";
const std::string kDocument =
    "\xEF\xBB\xBF{\"directory\": \"d\", \"groupKey\": null,\r\n"
    " \"includeShared\": false, \"entries\": [\n  " +
    kEntry + ",\n  " + kEntry + ", " + kEntry + "\n]}\n  ";

std::vector<std::string> Documents() {
  std::vector<std::string> documents = {kDocument};
  // Cut at every place, and broken at a few: a fault is found wherever the
  // pieces end.
  for (std::size_t cut = 0; cut < kDocument.size(); cut += 7) {
    documents.push_back(kDocument.substr(0, cut));
  }
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{
           {"e95c", "e95"},
           {"true}", "tru}"},
           {"\\ud83d\\ude00", "\\ud83d\\u00e0"},
           {"\xE2\x82\xAC", "\xE2\x82"},
           {"null", "-01"},
           {"0,", "1.5e+3,"},
           {"0,", "1.e3,"}}) {
    std::string broken = kDocument;
    broken.replace(broken.rfind(from), from.size(), to);
    documents.push_back(broken);
  }
  return documents;
}

TEST(JsonTokens, PiecesOfAnySizeReadAlike) {
  for (const std::string& document : Documents()) {
    const std::string whole = Reading(document, document.size() + 1);
    SCOPED_TRACE(whole);
    for (const std::size_t piece : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(Reading(document, piece), whole) << "pieces of " << piece;
    }
  }
  // The whole document is read as it is written.
  EXPECT_EQ(LineCount(Reading(kDocument, 1)), 3u) << Reading(kDocument, 1);
  EXPECT_NE(Reading(kDocument, 1).find("\nend"), std::string::npos);
}

// Lines and columns as a reader of the text counts them, by hand.
JsonPlace PlaceByHand(std::string_view text, std::size_t offset) {
  JsonPlace place;
  const std::size_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t i = from; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

TEST(JsonTokens, PlacesOfOffsetsAreCountedAsByHand) {
  const std::string text =
      kDocument + std::string(70000, ' ') + "\n\xC3\x9C" + "x\n";
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t at = text.size() + 2;; at -= 1 + at / 40) {
    offsets.push_back(at);  // out of order, and past the end too
    if (at < 40) break;
  }
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    PiecesOf source(text, piece);
    const auto places = tool::PlacesOf(source, offsets);
    ASSERT_TRUE(places) << piece;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const JsonPlace expected = PlaceByHand(text, offsets[i]);
      EXPECT_EQ((*places)[i].Describe(), expected.Describe())
          << "offset " << offsets[i] << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tavrelo::testing
