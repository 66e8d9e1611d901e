// Reading and writing the lines of the entry file.
#include "store/entry_file_format.h"

#include "common/unicode.h"
#include "platform/platform.h"
#include "scan/byte_words.h"

namespace tavrelo {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Each UTF-16 unit comes from at most four bytes, so the units that fit a
// field are decided by a bounded prefix of even a very long line.
constexpr std::size_t kDecodedPrefixBytes = kFieldDecidingBytes;
static_assert(kFieldDecidingBytes + 1 > 4 * kMaxTextLength,
              "a line kept to its deciding bytes is never a normal line");

// Rather than with the C runtime's memchr, which msvcrt runs a byte at a
// time.
std::size_t ZeroByteAt(std::string_view line) {
  const std::size_t at = scan::FindStopByte<scan::StopAt::kZero>(line, 0);
  return at == line.size() ? std::string_view::npos : at;
}

std::string_view UpToZeroByte(std::string_view line) {
  return line.substr(0, ZeroByteAt(line));
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The spaces C's atoi skips in the "C" locale (a line never holds a LF).
bool IsAtoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view ByteFieldOf(std::string_view line) {
  return UpToZeroByte(line).substr(0, kMaxTextLength);
}

void AppendTextLine(std::u16string_view text, std::string& out) {
  platform::AppendUtf8(text, out);
  out += kLineEnd;
}

void AppendLine(std::string_view bytes, std::string& out) {
  out += bytes;
  out += kLineEnd;
}

void AppendSharedLine(std::int32_t shared, std::string& out) {
  out += shared == 1 ? "1\r\n" : "0\r\n";
}

void AppendNormalisedTextLine(std::string_view line, std::string& out,
                              std::u16string& scratch) {
  if (IsNormalTextLine(line)) {
    AppendLine(line, out);
    return;
  }
  DecodeTextLine(line, scratch);
  AppendTextLine(scratch, out);
}

}  // namespace

bool IsNormalTextLine(std::string_view line) {
  const std::ptrdiff_t units = unicode::Utf16LengthOfCleanUtf8(line);
  return units >= 0 && static_cast<std::size_t>(units) <= kMaxTextLength;
}

void DecodeTextLine(std::string_view line, std::u16string& field) {
  field.clear();
  line = UpToZeroByte(line);
  platform::AppendUtf16(line.substr(0, kDecodedPrefixBytes), field);
  if (field.size() > kMaxTextLength) {
    field.resize(kMaxTextLength);
    if (IsHighSurrogate(field.back())) field.pop_back();
  }
}

void DecodeByteLine(std::string_view line, std::string& field) {
  field.assign(ByteFieldOf(line));
}

std::int32_t DecodeSharedLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsAtoiSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  while (i < line.size() && line[i] == '0') ++i;
  // The value is 1 exactly when the significant digits are a lone "1"; a
  // longer number is larger, however many digits wrap around in atoi.
  const bool one = i < line.size() && line[i] == '1' &&
                   (i + 1 == line.size() || !IsDigit(line[i + 1]));
  return one && !negative ? 1 : 0;
}

void SharedLineReader::Read(std::string_view part) {
  for (const char c : part) {
    switch (stage_) {
      case Stage::kSpaces:
        if (IsAtoiSpace(c)) continue;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          stage_ = Stage::kZeros;
          continue;
        }
        [[fallthrough]];
      case Stage::kZeros:
        if (c == '0') {
          stage_ = Stage::kZeros;
        } else if (c == '1') {
          stage_ = Stage::kAfterOne;
        } else {
          stage_ = Stage::kDecided;
        }
        continue;
      case Stage::kAfterOne:
        value_ = !IsDigit(c) && !negative_ ? 1 : 0;
        stage_ = Stage::kDecided;
        return;
      case Stage::kDecided:
        return;
    }
  }
}

std::int32_t SharedLineReader::Value() const {
  if (stage_ == Stage::kAfterOne) return negative_ ? 0 : 1;
  return stage_ == Stage::kDecided ? value_ : 0;
}

void DecodeEntry(const RawEntry& raw, PrinterEntry& entry) {
  DecodeTextLine(raw.lines[RawEntry::kName], entry.name);
  DecodeByteLine(raw.lines[RawEntry::kByteText], entry.byteText);
  DecodeTextLine(raw.lines[RawEntry::kExtraText], entry.extraText);
  DecodeTextLine(raw.lines[RawEntry::kGroupKey], entry.groupKey);
  entry.shared = DecodeSharedLine(raw.lines[RawEntry::kShared]);
}

void AppendEncodedEntry(const PrinterEntry& entry, std::string& out) {
  AppendTextLine(entry.name, out);
  AppendLine(entry.byteText, out);
  AppendTextLine(entry.extraText, out);
  AppendTextLine(entry.groupKey, out);
  AppendSharedLine(entry.shared, out);
}

void AppendNormalisedEntry(const RawEntry& raw, std::string& out) {
  std::u16string scratch;
  AppendNormalisedTextLine(raw.lines[RawEntry::kName], out, scratch);
  AppendLine(ByteFieldOf(raw.lines[RawEntry::kByteText]), out);
  AppendNormalisedTextLine(raw.lines[RawEntry::kExtraText], out, scratch);
  AppendNormalisedTextLine(raw.lines[RawEntry::kGroupKey], out, scratch);
  AppendSharedLine(DecodeSharedLine(raw.lines[RawEntry::kShared]), out);
}

bool WritesBackUnchanged(const RawEntry& raw, const char* entryEnd) {
  for (std::size_t i = 0; i < kEntryLines; ++i) {
    const std::string_view line = raw.lines[i];
    const char* lineEnd = line.data() + line.size();
    const char* next = i + 1 < kEntryLines ? raw.lines[i + 1].data() : entryEnd;
    if (next != lineEnd + 2 || lineEnd[0] != '\r' || lineEnd[1] != '\n') {
      return false;
    }
  }
  const std::string_view byteText = raw.lines[RawEntry::kByteText];
  const std::string_view shared = raw.lines[RawEntry::kShared];
  if (shared != "0" && shared != "1") return false;
  // The first four lines with the CR LF between them, in one quick look
  // when they are short: clean UTF-8 there is clean UTF-8 on each line (no
  // sequence spans a CR LF), with no zero byte, and no line holds more
  // bytes (and so units) than a field. Otherwise, such as for a byte text
  // with bytes of its code page, each line on its own.
  const char* first = raw.lines[RawEntry::kName].data();
  const std::string_view groupKey = raw.lines[RawEntry::kGroupKey];
  const auto firstFour =
      static_cast<std::size_t>(groupKey.data() + groupKey.size() - first);
  if (firstFour <= kMaxTextLength &&
      unicode::QuickUtf16LengthOfCleanUtf8(
          std::string_view(first, firstFour)) >= 0) {
    return true;
  }
  return IsNormalTextLine(raw.lines[RawEntry::kName]) &&
         ByteFieldOf(byteText).size() == byteText.size() &&
         IsNormalTextLine(raw.lines[RawEntry::kExtraText]) &&
         IsNormalTextLine(raw.lines[RawEntry::kGroupKey]);
}

}  // namespace tavrelo
