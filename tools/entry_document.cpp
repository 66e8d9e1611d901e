// The entries of a document in the form that "tavrelo list --json" prints.
// The form is taken exactly, so that what one machine listed is what another
// adds: a member missing, unknown or of another type, a byte text whose two
// forms disagree, or entries out of order, refuse the whole document.
#include "entry_document.h"

#include <array>
#include <optional>

#include "json_document.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

using Type = JsonValue::Type;

// One row of the tables that drive HasExactly. A member with a single allowed type repeats it in
// both slots, because the check compares a value's type with each slot; `described` completes the
// message "must be ...".
struct Expected {
  std::string_view key;
  std::array<Type, 2> types;  // the one or two types allowed
  std::string_view described;
};

// The document's own "groupKey" may be null, whereas an entry's must be a string.
constexpr std::array<Expected, 4> kDocumentMembers = {{
    {"directory", {Type::kString, Type::kString}, "a string"},
    {"groupKey", {Type::kString, Type::kNull}, "a string or null"},
    {"includeShared", {Type::kBool, Type::kBool}, "true or false"},
    {"entries", {Type::kArray, Type::kArray}, "an array of entries"},
}};

// Text, Bytes and Entry dereference what Find returns without testing it, so a member they look up
// has to be listed here with the type they read.
constexpr std::array<Expected, 7> kEntryMembers = {{
    {"position", {Type::kNumber, Type::kNumber}, "a number"},
    {"name", {Type::kString, Type::kString}, "a string"},
    {"byteText", {Type::kString, Type::kString}, "a string"},
    {"byteTextHex", {Type::kString, Type::kString}, "a string"},
    {"extraText", {Type::kString, Type::kString}, "a string"},
    {"groupKey", {Type::kString, Type::kString}, "a string"},
    {"shared", {Type::kBool, Type::kBool}, "true or false"},
}};

// Holds references to the caller's error outputs. A failed check writes them and returns false,
// and its callers return at once, so the first failure is the one reported.
class Checker {
 public:
  Checker(std::size_t& errorOffset, std::string& problem)
      : errorOffset_(errorOffset), problem_(problem) {}

  bool Fail(std::size_t offset, std::string problem) {
    errorOffset_ = offset;
    problem_ = std::move(problem);
    return false;
  }

  // Every member of `object` expected, of its type, and no other.
  template <std::size_t N>
  bool HasExactly(const JsonValue& object, std::string_view what,
                  const std::array<Expected, N>& expected) {
    if (object.type != Type::kObject) {
      return Fail(object.offset, std::string(what) + " must be an object");
    }
    // Goes through the members in document order before looking for absent ones, so an unknown or
    // mistyped member is reported ahead of a missing one.
    for (const JsonMember& member : object.members) {
      const Expected* found = nullptr;
      for (const Expected& e : expected) {
        if (e.key == member.key) found = &e;
      }
      if (found == nullptr) {
        return Fail(member.keyOffset, std::string(what) + " has no member " +
                                          JsonString(member.key));
      }
      if (member.value.type != found->types[0] &&
          member.value.type != found->types[1]) {
        return Fail(member.value.offset, "\"" + member.key + "\" must be " +
                                             std::string(found->described));
      }
    }
    // The loop above proves only that nothing unexpected is present; an empty object would pass it
    // and is refused here.
    for (const Expected& e : expected) {
      if (object.Find(e.key) == nullptr) {
        return Fail(object.offset, std::string(what) + " lacks \"" +
                                       std::string(e.key) + "\"");
      }
    }
    return true;
  }

  // Requires that HasExactly has already accepted `object`, since the member is taken to exist and
  // to be a string.
  bool Text(const JsonValue& object, std::string_view key,
            std::u16string& text) {
    const JsonValue& value = object.Find(key)->value;
    if (value.text.find('\0') != std::string::npos) {
      std::string message = "\"";
      message += key;
      message += "\" holds U+0000, which no entry's text can hold";
      return Fail(value.offset, message);
    }
    text = *Utf16FromUtf8(value.text);  // the reader took only UTF-8
    return true;
  }

  // Decodes the hex form, then demands that the readable form match it. Decoded bytes are
  // appended, so `bytes` must be empty on entry. An empty hex string gives no bytes and still has
  // its "byteText" compared.
  bool Bytes(const JsonValue& object, std::string& bytes) {
    const JsonValue& hex = object.Find("byteTextHex")->value;
    // An even length also keeps the read of `i + 1` below within the text.
    if (hex.text.size() % 2 != 0) {
      return Fail(hex.offset,
                  "\"byteTextHex\" must hold two hex digits for each byte");
    }
    for (std::size_t i = 0; i < hex.text.size(); i += 2) {
      const auto high = HexValue(hex.text[i]);
      const auto low = HexValue(hex.text[i + 1]);
      if (!high || !low) {
        return Fail(hex.offset,
                    "\"byteTextHex\" must hold two hex digits for each byte");
      }
      // The first digit of a pair is the high half: "41" gives 4 * 16 + 1 = 65, the byte for "A".
      const char byte = static_cast<char>(*high * 16 + *low);
      if (byte == '\0') {
        return Fail(hex.offset,
                    "\"byteTextHex\" holds a zero byte, which no byte text "
                    "can hold");
      }
      bytes += byte;
    }
    const JsonValue& shown = object.Find("byteText")->value;
    // The hex form decides the bytes; escaping them again exposes a document in which just one of
    // the two forms was edited.
    if (shown.text != EscapeBytes(bytes)) {
      return Fail(shown.offset,
                  "\"byteText\" does not show the bytes of \"byteTextHex\" "
                  "(for them it is " +
                      JsonString(EscapeBytes(bytes)) + ")");
    }
    return true;
  }

  // HasExactly must run first, as the lookups after it rely on its result. `entry` may be partly
  // filled when this returns false.
  bool Entry(const JsonValue& object, std::size_t index, DocumentEntry& entry) {
    if (!HasExactly(object, "an entry", kEntryMembers)) return false;
    const JsonValue& position = object.Find("position")->value;
    // Compared as text with the array index: the third entry has index 2 and passes only with "2".
    // A removed, repeated or reordered entry therefore shows up as a wrong position.
    if (position.text != std::to_string(index)) {
      return Fail(position.offset,
                  "this entry's \"position\" must be " + std::to_string(index) +
                      ": entries are numbered from 0 in order");
    }
    entry.position = index;
    entry.offset = object.offset;
    entry.shared = object.Find("shared")->value.boolean;
    // The && chain stops at the first failure, so a later check can't overwrite the recorded
    // error.
    return Text(object, "name", entry.name) && Bytes(object, entry.byteText) &&
           Text(object, "extraText", entry.extraText) &&
           Text(object, "groupKey", entry.groupKey);
  }

 private:
  std::size_t& errorOffset_;
  std::string& problem_;
};

}  // namespace

bool ReadEntryDocument(std::string_view document,
                       std::vector<DocumentEntry>& entries,
                       std::size_t& errorOffset, std::string& problem) {
  // Cleared before anything can fail, so each return of false leaves the caller with no entries.
  entries.clear();
  const auto root = ReadJsonDocument(document, errorOffset, problem);
  if (!root) return false;
  Checker checker(errorOffset, problem);
  if (!checker.HasExactly(*root, "the document", kDocumentMembers)) {
    return false;
  }
  const JsonValue& list = root->Find("entries")->value;
  // Entries are built in a local vector and handed over only once the last has passed. Each starts
  // default-constructed, which gives Bytes the empty string it needs; an empty array succeeds with
  // no entries.
  std::vector<DocumentEntry> read(list.elements.size());
  for (std::size_t i = 0; i < list.elements.size(); ++i) {
    if (!checker.Entry(list.elements[i], i, read[i])) return false;
  }
  entries = std::move(read);
  return true;
}

}  // namespace tavrelo::tool
