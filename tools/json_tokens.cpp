// A strict reader of JSON text, one token at a time, with the place of each.
#include "json_tokens.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "common/unicode.h"
#include "platform/platform.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kPieceBytes = platform::kFilePieceBytes;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every byte of a text passes through the place count once: it goes eight
// bytes at a time.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;

std::uint64_t WordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The high bit of each zero byte of `word`, exactly (no carry crosses a
// byte).
std::uint64_t ZeroBytes(std::uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

// Whether none of the eight bytes of `word` ends a run of a string's plain
// bytes: a control character, a quote, a backslash, or a byte of a UTF-8
// sequence.
bool IsPlainWord(std::uint64_t word) {
  constexpr std::uint64_t kQuotes = 0x2222222222222222ull;
  constexpr std::uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5Cull;
  // A byte below 0x20 has a clear high bit once 0x60 is added to it (no
  // byte of ASCII carries into the next); a byte from 0x80 has it set
  // before.
  const std::uint64_t low = ~((word & kLowBits) + 0x6060606060606060ull);
  return ((word | low | ZeroBytes(word ^ kQuotes) |
           ZeroBytes(word ^ kBackslashes)) &
          kHighBits) == 0;
}

// The high bit of each UTF-8 trail byte (10xxxxxx) of `word`.
std::uint64_t TrailBytes(std::uint64_t word) {
  return word & ~(word << 1) & kHighBits;
}

// How many bytes' high bits `highBits` holds (no others are set): one
// multiply, where a population count may be a library call.
std::size_t CountHighBits(std::uint64_t highBits) {
  return static_cast<std::size_t>(((highBits >> 7) * 0x0101010101010101ull) >>
                                  56);
}

std::size_t LineFeedsIn(const char* from, const char* to) {
  std::size_t count = 0;
  for (; to - from >= 8; from += 8) {
    count += CountHighBits(ZeroBytes(WordAt(from) ^ kLineFeeds));
  }
  return count + static_cast<std::size_t>(std::count(from, to, '\n'));
}

// Characters: the bytes that are not UTF-8 trail bytes.
std::size_t CharactersIn(const char* from, const char* to) {
  std::size_t trail = 0;
  const auto size = static_cast<std::size_t>(to - from);
  for (; to - from >= 8; from += 8) {
    trail += CountHighBits(TrailBytes(WordAt(from)));
  }
  for (; from != to; ++from) {
    trail += (static_cast<unsigned char>(*from) & 0xC0) == 0x80;
  }
  return size - trail;
}

}  // namespace

std::string JsonPlace::Describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<std::vector<JsonPlace>> PlacesOf(
    JsonSource& source, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::size_t> order(offsets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&offsets](std::size_t a, std::size_t b) {
              return offsets[a] < offsets[b];
            });
  std::vector<JsonPlace> places(offsets.size());
  JsonPlace place;
  std::uint64_t counted = 0;  // the offset that `place` is of
  std::string start;          // the text's first bytes, for the mark
  std::string piece(kPieceBytes, '\0');
  std::size_t next = 0;  // in `order`
  while (next < order.size()) {
    std::size_t got = 0;
    if (!source.Read(piece.data(), piece.size(), got)) return std::nullopt;
    if (got == 0) break;
    if (start.size() < kByteOrderMark.size()) {
      start.append(piece, 0,
                   std::min(got, kByteOrderMark.size() - start.size()));
    }
    const std::uint64_t pieceStart = counted;
    const std::uint64_t pieceEnd = counted + got;
    // Counts on to each offset in this piece in turn, then to its end.
    for (;;) {
      const bool inPiece =
          next < order.size() && offsets[order[next]] < pieceEnd;
      const std::uint64_t to = inPiece ? offsets[order[next]] : pieceEnd;
      const char* from = piece.data() + (counted - pieceStart);
      const char* end = piece.data() + (to - pieceStart);
      const std::size_t lineFeeds = LineFeedsIn(from, end);
      if (lineFeeds > 0) {
        place.line += lineFeeds;
        place.column = 1;
        from = std::find(std::make_reverse_iterator(end),
                         std::make_reverse_iterator(from), '\n')
                   .base();
      }
      place.column += CharactersIn(from, end);
      counted = to;
      if (!inPiece) break;
      places[order[next++]] = place;
    }
  }
  while (next < order.size()) places[order[next++]] = place;
  // A byte-order mark is one character by the count (a lead byte and two
  // trail bytes), which no editor shows.
  if (start == kByteOrderMark) {
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      if (places[i].line == 1 && offsets[i] >= kByteOrderMark.size()) {
        --places[i].column;
      }
    }
  }
  return places;
}

JsonTokens::JsonTokens(JsonSource& source) : source_(source) {}

bool JsonTokens::Fail(std::uint64_t offset, std::string problem) {
  // The first failure is the one that counts: later ones follow from it.
  if (!failed_) {
    failed_ = true;
    problemOffset_ = offset;
    problem_ = std::move(problem);
  }
  return false;
}

bool JsonTokens::FailHere(std::string problem) {
  return Fail(Offset(), std::move(problem));
}

bool JsonTokens::Refill(std::size_t count) {
  if (sourceEnded_) return false;
  buffer_.erase(0, position_);
  bufferOffset_ += position_;
  position_ = 0;
  while (buffer_.size() - position_ < count && !sourceEnded_) {
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kPieceBytes);
    std::size_t got = 0;
    const bool read = source_.Read(buffer_.data() + kept, kPieceBytes, got);
    buffer_.resize(kept + (read ? got : 0));
    if (!read) {
      readFailed_ = !failed_;
      FailHere("reading the document failed");
    }
    sourceEnded_ = !read || got == 0;
  }
  return buffer_.size() - position_ >= count;
}

void JsonTokens::SkipSpace() {
  while (Have(1) && IsSpace(Peek())) ++position_;
}

std::string JsonTokens::Found() {
  if (AtEnd()) return "the end of the document";
  const auto byte = static_cast<unsigned char>(Peek());
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + Peek() + "'";
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

bool JsonTokens::Start() {
  Have(kByteOrderMark.size());
  const std::string_view start = buffer_;
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
    return Fail(0, "the document is UTF-16; save it as UTF-8");
  }
  if (start.starts_with(kByteOrderMark)) {
    position_ = kByteOrderMark.size();
  }
  return !failed_;
}

bool JsonTokens::AfterValue() {
  expect_ = inObject_.empty() ? Expect::kNothingMore : Expect::kCommaOrEnd;
  return true;
}

bool JsonTokens::Next(JsonToken& token) {
  if (failed_) return false;
  if (!started_) {
    started_ = true;
    if (!Start()) return false;
  }
  for (;;) {
    SkipSpace();
    tokenOffset_ = Offset();
    const bool atEnd = AtEnd();
    if (failed_) return false;  // reading failed
    switch (expect_) {
      case Expect::kFinished:
        token = JsonToken::kEnd;
        return true;
      case Expect::kNothingMore:
        if (!atEnd) {
          return Fail(tokenOffset_,
                      "there is more after the document's one value");
        }
        expect_ = Expect::kFinished;
        token = JsonToken::kEnd;
        return true;
      case Expect::kColon:
        if (atEnd || Peek() != ':') {
          return Fail(tokenOffset_,
                      "expected ':' after the key, found " + Found());
        }
        ++position_;
        expect_ = Expect::kValue;
        continue;
      case Expect::kCommaOrEnd: {
        const bool object = inObject_.back();
        const char close = object ? '}' : ']';
        if (!atEnd && Peek() == ',') {
          ++position_;
          expect_ = object ? Expect::kKey : Expect::kValue;
          continue;
        }
        if (!atEnd && Peek() == close) {
          ++position_;
          inObject_.pop_back();
          token = object ? JsonToken::kObjectEnd : JsonToken::kArrayEnd;
          return AfterValue();
        }
        return Fail(tokenOffset_, std::string("expected ',' or '") + close +
                                      "', found " + Found());
      }
      case Expect::kKeyOrObjectEnd:
        if (!atEnd && Peek() == '}') {
          ++position_;
          inObject_.pop_back();
          token = JsonToken::kObjectEnd;
          return AfterValue();
        }
        [[fallthrough]];
      case Expect::kKey:
        if (atEnd || Peek() != '"') {
          return Fail(tokenOffset_,
                      "expected a key in double quotes, found " + Found());
        }
        if (!ReadString()) return false;
        token = JsonToken::kKey;
        expect_ = Expect::kColon;
        return true;
      case Expect::kValueOrArrayEnd:
        if (!atEnd && Peek() == ']') {
          ++position_;
          inObject_.pop_back();
          token = JsonToken::kArrayEnd;
          return AfterValue();
        }
        [[fallthrough]];
      case Expect::kValue:
        return ReadValue(token);
    }
  }
}

bool JsonTokens::ReadValue(JsonToken& token) {
  if (AtEnd()) {
    return Fail(tokenOffset_,
                inObject_.empty()
                    ? "the document holds no value"
                    : "expected a value, found the end of the document");
  }
  const char c = Peek();
  if (c == '{' || c == '[') {
    ++position_;
    inObject_.push_back(c == '{');
    expect_ = c == '{' ? Expect::kKeyOrObjectEnd : Expect::kValueOrArrayEnd;
    token = c == '{' ? JsonToken::kObjectStart : JsonToken::kArrayStart;
    return true;
  }
  if (c == '"') {
    if (!ReadString()) return false;
    token = JsonToken::kString;
    return AfterValue();
  }
  if (c == '-' || IsDigit(c)) {
    if (!ReadNumber()) return false;
    token = JsonToken::kNumber;
    return AfterValue();
  }
  struct Word {
    std::string_view text;
    JsonToken token;
  };
  for (const Word& word :
       {Word{"true", JsonToken::kTrue}, Word{"false", JsonToken::kFalse},
        Word{"null", JsonToken::kNull}}) {
    if (Have(word.text.size()) &&
        std::string_view(buffer_).substr(position_, word.text.size()) ==
            word.text) {
      position_ += word.text.size();
      token = word.token;
      return AfterValue();
    }
  }
  return Fail(tokenOffset_, "expected a value, found " + Found());
}

bool JsonTokens::TooLong() {
  return Fail(tokenOffset_, "this value is longer than " +
                                std::to_string(kMaxJsonTokenBytes) +
                                " bytes, more than any member holds");
}

bool JsonTokens::AppendToken(char c) {
  if (text_.size() >= kMaxJsonTokenBytes) return TooLong();
  text_ += c;
  return true;
}

bool JsonTokens::ReadDigits() {
  bool any = false;
  while (Have(1) && IsDigit(Peek())) {
    if (!AppendToken(Peek())) return false;
    ++position_;
    any = true;
  }
  return any;
}

bool JsonTokens::ReadNumber() {
  text_.clear();
  if (Peek() == '-') {
    text_ += '-';
    ++position_;
  }
  const std::uint64_t integer = Offset();
  const std::size_t integerStart = text_.size();
  if (!ReadDigits()) return !failed_ && FailHere("expected a digit");
  if (text_[integerStart] == '0' && text_.size() - integerStart > 1) {
    return Fail(integer, "a number may not begin with 0");
  }
  if (Have(1) && Peek() == '.') {
    text_ += '.';
    ++position_;
    if (!ReadDigits()) {
      return !failed_ && FailHere("expected a digit after '.'");
    }
  }
  if (Have(1) && (Peek() == 'e' || Peek() == 'E')) {
    if (!AppendToken(Peek())) return false;
    ++position_;
    if (Have(1) && (Peek() == '+' || Peek() == '-')) {
      if (!AppendToken(Peek())) return false;
      ++position_;
    }
    if (!ReadDigits()) return !failed_ && FailHere("expected an exponent");
  }
  return !failed_;
}

bool JsonTokens::ReadHex4(char32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i, ++position_) {
    const std::optional<int> digit =
        Have(1) ? HexValue(Peek()) : std::optional<int>();
    if (!digit) return FailHere("a \\u escape needs 4 hex digits");
    unit = (unit << 4) | static_cast<char32_t>(*digit);
  }
  return true;
}

bool JsonTokens::ReadEscape() {
  const std::uint64_t start = Offset();  // the backslash
  ++position_;
  if (AtEnd()) return Fail(start, "the document ends inside a string");
  const char escape = buffer_[position_++];
  char plain = 0;
  switch (escape) {
    case '"':
    case '\\':
    case '/':
      plain = escape;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return Fail(start, "there is no escape \\" +
                             (static_cast<unsigned char>(escape) < 0x80 &&
                                      escape >= 0x20
                                  ? std::string(1, escape)
                                  : std::string("of that byte")));
  }
  if (escape != 'u') return AppendToken(plain);
  char32_t code = 0;
  if (!ReadHex4(code)) return false;
  std::u16string units(1, static_cast<char16_t>(code));
  if (code >= 0xDC00 && code <= 0xDFFF) {
    return Fail(start, "a low surrogate escape without a high one before it");
  }
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (!Have(2) || buffer_[position_] != '\\' ||
        buffer_[position_ + 1] != 'u') {
      return !failed_ &&
             Fail(start, "a high surrogate escape without a low one after it");
    }
    position_ += 2;
    char32_t low = 0;
    if (!ReadHex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      return Fail(start, "a high surrogate escape without a low one after it");
    }
    units += static_cast<char16_t>(low);
  }
  // Only whole pairs get here: the conversion replaces nothing.
  std::string utf8;
  unicode::AppendUtf8FromUtf16(units, utf8);
  for (const char c : utf8) {
    if (!AppendToken(c)) return false;
  }
  return true;
}

bool JsonTokens::ReadString() {
  text_.clear();
  ++position_;  // the opening quote
  for (;;) {
    if (AtEnd()) {
      return !failed_ && FailHere("the document ends inside a string");
    }
    // The bytes that stand for themselves, as one run: eight at a time while
    // none of them needs a closer look.
    std::size_t end = position_;
    while (buffer_.size() - end >= 8 && IsPlainWord(WordAt(&buffer_[end]))) {
      end += 8;
    }
    while (end < buffer_.size()) {
      const auto byte = static_cast<unsigned char>(buffer_[end]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++end;
    }
    if (end > position_) {
      if (text_.size() + (end - position_) > kMaxJsonTokenBytes) {
        return TooLong();
      }
      text_.append(buffer_, position_, end - position_);
      position_ = end;
      continue;
    }
    const auto byte = static_cast<unsigned char>(Peek());
    if (byte == '"') {
      ++position_;
      return true;
    }
    if (byte < 0x20) {
      return FailHere("a control character in a string must be escaped");
    }
    if (byte == '\\') {
      if (!ReadEscape()) return false;
      continue;
    }
    const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    const bool whole = Have(length);
    if (failed_) return false;
    const std::string_view sequence =
        std::string_view(buffer_).substr(position_, length);
    if (byte < 0xC2 || byte > 0xF4 || !whole ||
        !unicode::IsWellFormedUtf8(sequence)) {
      return FailHere("malformed UTF-8");
    }
    for (const char c : sequence) {
      if (!AppendToken(c)) return false;
    }
    position_ += length;
  }
}

}  // namespace tavrelo::tool
