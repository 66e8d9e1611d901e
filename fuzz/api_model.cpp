// The model of the five functions, from the rules alone: it shares no code
// with the library.
#include "api_model.h"
#include "support/reference_utf8.h"

namespace tavrelo::fuzzing {
namespace {

// Predicts the result of each library call and the exact bytes of the entry file, without touching
// the disk. It holds the file twice: as bytes, and as the entries that can be read from them. Set
// and Delete change the entries and let Rewrite build the bytes anew, while the Append methods
// extend the bytes and add an entry only where a reader would find one. ReadFailure comes before
// any use of the entries by a modelled call and gives the error for an unusable directory or file.
// After an edit that returns true, the caller must write fileBytes() to disk, or model and file
// drift apart.
constexpr std::size_t kMaxLength = 259;

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string Utf8(const std::u16string& text) {
  return tavrelo::testing::ReferenceUtf8(text);
}

bool HasUnpairedSurrogate(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i])) {
      if (i + 1 == text.size() || !IsLow(text[i + 1])) return true;
      // Steps over the low half, which would otherwise count as unpaired on the next turn. D83D
      // DDA8 passes, D83D D83D fails at its first unit.
      ++i;
    } else if (IsLow(text[i])) {
      return true;
    }
  }
  return false;
}

// C's atoi in the "C" locale, reduced to the one question asked of it.
bool AtoiIsOne(const std::string& line) {
  std::size_t i = 0;
  // A line feed, which atoi skips as well, cannot occur within a line.
  while (i < line.size() &&
         (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' ||
          line[i] == '\f' || line[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    // Takes one sign at most: in "+-1" the digits end before they begin, and the value stays 0.
    negative = line[i++] == '-';
  }
  std::uint64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
    // Stopping here also keeps the value from overflowing on long digit strings. "00001" stays at
    // 0 until its last digit and gives 1; "11" goes from 1 to 11 and fails; "1x" ends at the x
    // with 1.
    if (value > 1) return false;  // only ever grows
  }
  return value == 1 && !negative;
}

// A line read back from a file written with bare line feeds: a CR at the
// end of the text joins the line feed as a CR LF line end.
template <typename Text>
Text ReadBackWithBareLineFeed(Text text) {
  // Only one CR joins the line feed: "a\r\r" is read back as "a\r".
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// Kinds that fail in every call. A missing directory is not among them, because its result depends
// on the call.
bool PathFails(DirectoryKind directory) {
  return directory == DirectoryKind::kEmpty ||
         directory == DirectoryKind::kOnlySeparators ||
         directory == DirectoryKind::kTooLong ||
         directory == DirectoryKind::kUnconvertible;
}

}  // namespace

bool ApiModel::Storable(const std::u16string& text) {
  if (text.size() > kMaxLength) return false;
  for (const char16_t unit : text) {
    if (unit == u'\n' || unit == 0x1A || unit == 0) return false;
  }
  // The surrogates are checked first, so only well-formed text is converted. The second limit
  // counts bytes: 87 three-byte characters are only 87 units but 261 bytes, too many.
  return !HasUnpairedSurrogate(text) && Utf8(text).size() <= kMaxLength;
}

bool ApiModel::StorableBytes(const std::string& text) {
  if (text.size() > kMaxLength) return false;
  for (const char byte : text) {
    // CR and bytes from 0x80 up are allowed, since this text is stored byte for byte.
    if (byte == '\n' || byte == 0x1A || byte == 0) return false;
  }
  return true;
}

int ApiModel::ReadFailure(DirectoryKind directory, bool missingIsEmpty) const {
  if (PathFails(directory)) return -1;
  // Only Set passes missingIsEmpty, as adding may start a new file; the others get -1 when there
  // is none.
  if (directory == DirectoryKind::kMissing) return missingIsEmpty ? 0 : -1;
  switch (fileKind_) {
    case FileKind::kMissing:
      return missingIsEmpty ? 0 : -1;
    case FileKind::kDirectory:
      return -1;
    case FileKind::kFile:
      break;
  }
  // A file that ends inside an entry fails as a whole, even if complete entries come before.
  return incomplete_ ? -2 : 0;
}

// Writes five CR LF lines for each entry, whatever line ends the file had. The entry a, b, empty
// text, k, shared becomes "a\r\nb\r\n\r\nk\r\n1\r\n". Bytes from a 0x1A on are dropped, since they
// never became entries, so all three flags are cleared.
void ApiModel::Rewrite() {
  bytes_.clear();
  for (const ModelEntry& entry : entries_) {
    bytes_ += Utf8(entry.name) + "\r\n";
    bytes_ += entry.byteText + "\r\n";
    bytes_ += Utf8(entry.extraText) + "\r\n";
    bytes_ += Utf8(entry.groupKey) + "\r\n";
    bytes_ += entry.shared ? "1\r\n" : "0\r\n";
  }
  fileKind_ = FileKind::kFile;
  incomplete_ = dataEnded_ = lineOpen_ = false;
}

bool ApiModel::Matches(const ModelEntry& entry, const std::u16string& groupKey,
                       std::int32_t includeShared) const {
  // Only exactly 1 includes shared entries; 2 or -1 acts like 0.
  return (includeShared == 1 && entry.shared) || entry.groupKey == groupKey;
}

int ApiModel::Set(const std::u16string& name, const std::string& byteText,
                  const std::u16string& extraText,
                  const std::u16string& groupKey, std::int32_t shared,
                  DirectoryKind directory) {
  // The texts are checked before the directory, so a bad text gives -5 even with an empty
  // directory name.
  if (!Storable(name) || !StorableBytes(byteText) || !Storable(extraText) ||
      !Storable(groupKey)) {
    return -5;
  }
  if (const int failure = ReadFailure(directory, true); failure != 0) {
    return failure;
  }
  // The new file cannot be created in a directory that does not exist.
  if (directory == DirectoryKind::kMissing) return -3;
  if (fileKind_ == FileKind::kMissing) entries_.clear();
  // A flag of 2 is stored as not shared and written as "0".
  entries_.push_back({name, byteText, extraText, groupKey, shared == 1});
  Rewrite();
  return 0;
}

int ApiModel::Get(std::int32_t index, const std::u16string& groupKey,
                  std::int32_t includeShared, DirectoryKind directory,
                  FetchedEntry& fetched) const {
  if (const int failure = ReadFailure(directory, false); failure != 0) {
    return failure;
  }
  std::vector<const ModelEntry*> matches;
  for (const ModelEntry& entry : entries_) {
    if (Matches(entry, groupKey, includeShared)) matches.push_back(&entry);
  }
  // Comes before the index check: with no match, any index gives 0, even a negative one. With two
  // matches, index 2 gives -4.
  if (matches.empty()) return 0;
  if (index < 0 || static_cast<std::size_t>(index) >= matches.size()) {
    return -4;
  }
  const ModelEntry& found = *matches[static_cast<std::size_t>(index)];
  // The group key is the entry's own, which can differ from the query's when a shared entry
  // matched.
  fetched = {found.name, found.byteText, found.extraText, found.groupKey,
             found.shared ? 1 : 0};
  return index + 1;
}

int ApiModel::Delete(const std::u16string& name, const std::u16string& groupKey,
                     DirectoryKind directory) {
  if (const int failure = ReadFailure(directory, false); failure != 0) {
    return failure;
  }
  std::vector<ModelEntry> kept;
  int removed = 0;
  for (ModelEntry& entry : entries_) {
    // Both texts must be equal, and all duplicates go. The shared flag does not count here: a
    // shared entry is deleted only through its own group key.
    if (entry.name == name && entry.groupKey == groupKey) {
      ++removed;
    } else {
      kept.push_back(std::move(entry));
    }
  }
  entries_ = std::move(kept);
  // Runs even when nothing was removed, so a hand-written file with bare line feeds gets CR LF
  // ends from a call that returns 0.
  Rewrite();
  return removed;
}

int ApiModel::Count(const std::u16string& groupKey, std::int32_t includeShared,
                    DirectoryKind directory) const {
  if (const int failure = ReadFailure(directory, false); failure != 0) {
    return failure;
  }
  int count = 0;
  for (const ModelEntry& entry : entries_) {
    if (Matches(entry, groupKey, includeShared)) ++count;
  }
  return count;
}

int ApiModel::Remove(DirectoryKind directory) {
  if (PathFails(directory) || directory == DirectoryKind::kMissing) return -1;
  // The file is not read first, so one that ends inside an entry can still be removed. A directory
  // in its place gives -1 and stays.
  if (fileKind_ != FileKind::kFile) return -1;
  fileKind_ = FileKind::kMissing;
  bytes_.clear();
  entries_.clear();
  incomplete_ = dataEnded_ = lineOpen_ = false;
  return 0;
}

bool ApiModel::AppendHandWrittenEntry(const ModelEntry& texts,
                                      const std::string& sharedLine, bool crLf,
                                      bool finalLineEnd) {
  // Appended lines would complete the unfinished entry or join the open last line, and the model
  // does not follow that.
  if (fileKind_ == FileKind::kDirectory || incomplete_ || lineOpen_) {
    return false;
  }
  if (!Storable(texts.name) || !StorableBytes(texts.byteText) ||
      !Storable(texts.extraText) || !Storable(texts.groupKey)) {
    return false;
  }
  // Without its line end, an empty line 5 would not be a line at all.
  if (!finalLineEnd && sharedLine.empty()) return false;
  const std::string end = crLf ? "\r\n" : "\n";
  if (fileKind_ == FileKind::kMissing) bytes_.clear();
  fileKind_ = FileKind::kFile;
  bytes_ += Utf8(texts.name) + end + texts.byteText + end +
            Utf8(texts.extraText) + end + Utf8(texts.groupKey) + end +
            sharedLine + (finalLineEnd ? end : "");
  // Behind a 0x1A the bytes are in the file, but no reader gets to them, so no entry is added.
  if (dataEnded_) return true;
  lineOpen_ = !finalLineEnd;
  ModelEntry stored = texts;
  if (!crLf) {
    // With bare line feeds the name "a\r" is written as "a\r\n" and read back as "a". Later
    // matches must use this shorter form, for the group key too.
    stored.name = ReadBackWithBareLineFeed(stored.name);
    stored.byteText = ReadBackWithBareLineFeed(stored.byteText);
    stored.extraText = ReadBackWithBareLineFeed(stored.extraText);
    stored.groupKey = ReadBackWithBareLineFeed(stored.groupKey);
  }
  stored.shared = AtoiIsOne(sharedLine);
  entries_.push_back(std::move(stored));
  return true;
}

bool ApiModel::AppendPartialEntry(int lines) {
  if (fileKind_ == FileKind::kDirectory || incomplete_ || lineOpen_) {
    return false;
  }
  if (fileKind_ == FileKind::kMissing) bytes_.clear();
  fileKind_ = FileKind::kFile;
  for (int i = 0; i < lines; ++i) bytes_ += "p\n";
  // Behind a 0x1A the partial lines are not read, so the file stays readable.
  if (!dataEnded_) incomplete_ = true;
  return true;
}

bool ApiModel::AppendEndOfData(const std::string& trailer) {
  // Unlike the other appends, this one is allowed on an unfinished entry or an open line. An
  // unfinished entry stays unfinished, as the 0x1A adds no lines to it.
  if (fileKind_ == FileKind::kDirectory) return false;
  if (fileKind_ == FileKind::kMissing) bytes_.clear();
  fileKind_ = FileKind::kFile;
  bytes_ += '\x1A';
  bytes_ += trailer;
  dataEnded_ = true;
  lineOpen_ = false;  // nothing after the 0x1A is read
  return true;
}

bool ApiModel::ReplaceWithEmptyFile() {
  if (fileKind_ == FileKind::kDirectory) return false;
  entries_.clear();
  // Without entries this gives an existing file of zero bytes, which reads without failure, unlike
  // a missing one.
  Rewrite();
  return true;
}

bool ApiModel::MakeDirectoryInPlace() {
  // No method leaves the directory state again, so it lasts as long as the model.
  if (fileKind_ != FileKind::kMissing) return false;
  fileKind_ = FileKind::kDirectory;
  return true;
}

}  // namespace tavrelo::fuzzing
