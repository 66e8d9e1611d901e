// A strict reader of JSON text (RFC 8259) that hands out one token at a time
// as it reads the text a piece at a time, so that a document of any size is
// judged as it goes, with the memory of one piece and one token: exactly one
// value, no comments, no trailing commas, well-formed UTF-8. Each token and
// each fault has its byte offset; lines and columns are counted only for the
// few offsets a message names, in a second reading of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrelo::tool {

// Where the reader's bytes come from.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  // Up to `capacity` bytes into `buffer`; `got` is 0 at the end. False when
  // reading fails.
  virtual bool Read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
};

// A place in the text: lines end at LF, and columns count characters, both
// from 1. A UTF-8 byte-order mark at the start takes no column.
struct JsonPlace {
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  // "line 3, column 17".
  std::string Describe() const;
};

// The places of byte `offsets` (any order) in the text that `source` reads
// from its start, in the order of `offsets`; an offset past the end has the
// end's place. Nothing when reading fails.
std::optional<std::vector<JsonPlace>> PlacesOf(
    JsonSource& source, const std::vector<std::uint64_t>& offsets);

enum class JsonToken {
  kObjectStart,
  kObjectEnd,
  kArrayStart,
  kArrayEnd,
  kKey,
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,  // after the one value, nothing but white space was left
};

// A string or number longer than this is refused: it holds more than a
// document of entries ever needs, and would cost memory for nothing.
inline constexpr std::size_t kMaxJsonTokenBytes = 64 * 1024;

class JsonTokens {
 public:
  explicit JsonTokens(JsonSource& source);

  // The next token, the document checked against JSON's grammar up to its
  // end. False, from then on, where the text is not JSON or reading failed:
  // then problem() and problemPlace() say why and where.
  bool Next(JsonToken& token);

  // Where the last token begins, in bytes from the start of the text.
  std::uint64_t offset() const { return tokenOffset_; }
  // A key's or a string's UTF-8 value (which may hold U+0000), or a number
  // as written.
  const std::string& text() const { return text_; }

  // A clause such as "expected ':' after the key, found '}'".
  const std::string& problem() const { return problem_; }
  std::uint64_t problemOffset() const { return problemOffset_; }
  // Whether the failure is the source's, not the text's.
  bool readFailed() const { return readFailed_; }

 private:
  enum class Expect {
    kValue,
    kValueOrArrayEnd,
    kKey,
    kKeyOrObjectEnd,
    kColon,
    kCommaOrEnd,
    kNothingMore,
    kFinished,
  };

  bool Fail(std::uint64_t offset, std::string problem);
  bool FailHere(std::string problem);

  // Makes at least `count` bytes readable from `position_`, unless the text
  // ends before; false when it does.
  bool Have(std::size_t count) {
    return buffer_.size() - position_ >= count || Refill(count);
  }
  bool Refill(std::size_t count);
  bool AtEnd() { return !Have(1); }
  char Peek() const { return buffer_[position_]; }
  std::uint64_t Offset() const { return bufferOffset_ + position_; }
  void SkipSpace();
  std::string Found();

  bool Start();
  bool AfterValue();
  bool ReadValue(JsonToken& token);
  bool ReadString();
  bool ReadEscape();
  bool ReadHex4(char32_t& unit);
  bool ReadNumber();
  bool ReadDigits();
  bool AppendToken(char c);
  bool TooLong();

  JsonSource& source_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::uint64_t bufferOffset_ = 0;  // of buffer_[0] in the text
  bool sourceEnded_ = false;
  std::uint64_t tokenOffset_ = 0;
  std::vector<bool> inObject_;  // the open containers, innermost last
  Expect expect_ = Expect::kValue;
  bool started_ = false;
  std::string text_;
  std::string problem_;
  std::uint64_t problemOffset_ = 0;
  bool failed_ = false;
  bool readFailed_ = false;
};

}  // namespace tavrelo::tool
