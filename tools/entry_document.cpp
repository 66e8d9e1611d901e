// The entries of a document in the form that "tavrelo list --json" prints.
// Each token is judged as it is read, so that a document of another form is
// refused at its first token that does not fit, before the rest is read: a
// member unknown or of another type, a byte text whose two forms disagree.
// What a missing member refuses is the object that lacks it, once it ends.
#include "entry_document.h"

#include <optional>

#include "common/unicode.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr unsigned Bit(JsonToken token) {
  return 1u << static_cast<unsigned>(token);
}

struct Member {
  std::string_view key;
  unsigned tokens;  // the Bit of each token that may begin its value
  std::string_view described;
};

constexpr unsigned kString = Bit(JsonToken::kString);
constexpr unsigned kBool = Bit(JsonToken::kTrue) | Bit(JsonToken::kFalse);

enum RootMember { kDirectory, kQueryKey, kIncludeShared, kEntries };
constexpr std::array<Member, 4> kRootMembers = {{
    {"directory", kString, "a string"},
    {"groupKey", kString | Bit(JsonToken::kNull), "a string or null"},
    {"includeShared", kBool, "true or false"},
    {"entries", Bit(JsonToken::kArrayStart), "an array of entries"},
}};

enum EntryMember {
  kPosition,
  kName,
  kByteText,
  kByteTextHex,
  kExtraText,
  kGroupKey,
  kShared,
};
constexpr std::array<Member, 7> kEntryMembers = {{
    {"position", Bit(JsonToken::kNumber), "a number"},
    {"name", kString, "a string"},
    {"byteText", kString, "a string"},
    {"byteTextHex", kString, "a string"},
    {"extraText", kString, "a string"},
    {"groupKey", kString, "a string"},
    {"shared", kBool, "true or false"},
}};

template <std::size_t N>
std::optional<std::size_t> FindMember(const std::array<Member, N>& members,
                                      std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (members[i].key == key) return i;
  }
  return std::nullopt;
}

bool Allows(const Member& member, JsonToken token) {
  return (member.tokens & Bit(token)) != 0;
}

std::string Quoted(std::string_view key) {
  std::string quoted = "\"";
  quoted += key;
  quoted += '"';
  return quoted;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of "byteTextHex", or nothing with `problem` set.
std::optional<std::string> HexField(std::string_view hex,
                                    std::string& problem) {
  std::string bytes;
  if (hex.size() % 2 != 0) {
    problem = "\"byteTextHex\" must hold two hex digits for each byte";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      problem = "\"byteTextHex\" must hold two hex digits for each byte";
      return std::nullopt;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') {
      problem =
          "\"byteTextHex\" holds a zero byte, which no byte text can hold";
      return std::nullopt;
    }
    bytes += byte;
  }
  return bytes;
}

}  // namespace

EntryDocumentReader::Step EntryDocumentReader::Fault(std::uint64_t offset,
                                                     std::string problem) {
  state_ = State::kDone;
  problemOffset_ = offset;
  problem_ = std::move(problem);
  return Step::kFault;
}

EntryDocumentReader::Step EntryDocumentReader::TokensFault() {
  return Fault(tokens_.problemOffset(), tokens_.problem());
}

bool EntryDocumentReader::Token(JsonToken& token) {
  return tokens_.Next(token);
}

EntryDocumentReader::Step EntryDocumentReader::Next(PrinterEntry& entry,
                                                    std::uint64_t& offset) {
  JsonToken token = JsonToken::kEnd;
  if (state_ == State::kDone) {
    return problem_.empty() ? Step::kEnd : Step::kFault;
  }
  if (state_ == State::kStart) {
    if (!Token(token)) return TokensFault();
    if (token != JsonToken::kObjectStart) {
      return Fault(tokens_.offset(), "the document must be an object");
    }
    rootOffset_ = tokens_.offset();
    state_ = State::kRootMembers;
  }
  for (;;) {
    if (state_ == State::kRootMembers) {
      const Step step = ReadRootMembers();
      if (step != Step::kEntry) return step;  // the entries did not begin
      continue;
    }
    if (!Token(token)) return TokensFault();
    if (token == JsonToken::kArrayEnd) {
      state_ = State::kRootMembers;
      continue;
    }
    if (token != JsonToken::kObjectStart) {
      return Fault(tokens_.offset(), "an entry must be an object");
    }
    offset = tokens_.offset();
    return ReadEntry(entry, offset);
  }
}

// Reads the document's members up to the array of entries (then kEntry,
// with the state kEntries) or the document's end.
EntryDocumentReader::Step EntryDocumentReader::ReadRootMembers() {
  JsonToken token = JsonToken::kEnd;
  for (;;) {
    if (!Token(token)) return TokensFault();
    if (token == JsonToken::kObjectEnd) {
      for (std::size_t i = 0; i < kRootMembers.size(); ++i) {
        if (!rootSeen_[i]) {
          return Fault(rootOffset_,
                       "the document lacks " + Quoted(kRootMembers[i].key));
        }
      }
      // Nothing but white space may follow.
      if (!Token(token)) return TokensFault();
      state_ = State::kDone;
      return Step::kEnd;
    }
    const std::uint64_t keyOffset = tokens_.offset();
    const std::string& key = tokens_.text();  // until the next token
    const auto member = FindMember(kRootMembers, key);
    if (!member) {
      return Fault(keyOffset, "the document has no member " + JsonString(key));
    }
    if (rootSeen_[*member]) {
      return Fault(keyOffset, "the key " + JsonString(key) +
                                  " is given twice in one object");
    }
    rootSeen_[*member] = true;
    if (!Token(token)) return TokensFault();
    if (!Allows(kRootMembers[*member], token)) {
      return Fault(tokens_.offset(),
                   Quoted(kRootMembers[*member].key) + " must be " +
                       std::string(kRootMembers[*member].described));
    }
    if (*member == kEntries) {
      state_ = State::kEntries;
      return Step::kEntry;
    }
  }
}

EntryDocumentReader::Step EntryDocumentReader::ReadEntry(PrinterEntry& entry,
                                                         std::uint64_t offset) {
  // Cleared, not replaced: the texts keep their room for the next entry.
  entry.name.clear();
  entry.byteText.clear();
  entry.extraText.clear();
  entry.groupKey.clear();
  entry.shared = 0;
  std::array<bool, kEntryMembers.size()> seen{};
  std::string shown;
  std::uint64_t shownOffset = 0;
  std::optional<std::string> hexBytes;
  JsonToken token = JsonToken::kEnd;
  for (;;) {
    if (!Token(token)) return TokensFault();
    if (token == JsonToken::kObjectEnd) break;
    const std::uint64_t keyOffset = tokens_.offset();
    const std::string& key = tokens_.text();  // until the next token
    const auto member = FindMember(kEntryMembers, key);
    if (!member) {
      return Fault(keyOffset, "an entry has no member " + JsonString(key));
    }
    if (seen[*member]) {
      return Fault(keyOffset, "the key " + JsonString(key) +
                                  " is given twice in one object");
    }
    seen[*member] = true;
    if (!Token(token)) return TokensFault();
    const std::uint64_t valueOffset = tokens_.offset();
    if (!Allows(kEntryMembers[*member], token)) {
      return Fault(valueOffset,
                   Quoted(kEntryMembers[*member].key) + " must be " +
                       std::string(kEntryMembers[*member].described));
    }
    const std::string& text = tokens_.text();
    std::u16string* field = *member == kName        ? &entry.name
                            : *member == kExtraText ? &entry.extraText
                            : *member == kGroupKey  ? &entry.groupKey
                                                    : nullptr;
    if (field != nullptr) {
      if (text.find('\0') != std::string::npos) {
        return Fault(valueOffset, Quoted(kEntryMembers[*member].key) +
                                      " holds U+0000, which no entry's text "
                                      "can hold");
      }
      // The reader takes only well-formed UTF-8: nothing is replaced.
      unicode::AppendUtf16FromUtf8(text, *field);
    } else if (*member == kByteText) {
      shown = text;
      shownOffset = valueOffset;
    } else if (*member == kByteTextHex) {
      std::string problem;
      hexBytes = HexField(text, problem);
      if (!hexBytes) return Fault(valueOffset, problem);
    } else if (*member == kShared) {
      entry.shared = token == JsonToken::kTrue ? 1 : 0;
    }
  }
  for (const EntryMember required : {kName, kExtraText, kGroupKey, kShared}) {
    if (!seen[required]) {
      return Fault(offset,
                   "an entry lacks " + Quoted(kEntryMembers[required].key));
    }
  }
  if (!seen[kByteText] && !seen[kByteTextHex]) {
    return Fault(offset, "an entry lacks \"byteTextHex\" (or \"byteText\")");
  }
  if (seen[kByteText]) {
    std::string problem;
    const auto bytes = UnescapeBytes(shown, problem);
    if (!bytes) return Fault(shownOffset, "\"byteText\" " + problem);
    if (hexBytes && *bytes != *hexBytes) {
      return Fault(shownOffset,
                   "\"byteText\" does not give the bytes of \"byteTextHex\" "
                   "(for them it is " +
                       JsonString(EscapeBytes(*hexBytes)) + ")");
    }
    entry.byteText = *bytes;
  } else {
    entry.byteText = *hexBytes;
  }
  return Step::kEntry;
}

}  // namespace tavrelo::tool
