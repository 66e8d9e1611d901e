// An in-memory model of the five functions and of the entry file's bytes,
// written from the library's rules, against which the api fuzzer checks the
// library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo::fuzzing {

// How a call names its directory.
enum class DirectoryKind {
  kPlain,               // the scratch directory
  kTrailingSeparators,  // the same with separators after it
  kEmpty,               // ""
  kOnlySeparators,      // "///"
  kMissing,             // a directory that does not exist
  kTooLong,             // longer than any path the buffers hold
  kUnconvertible,       // holds an unpaired surrogate (UTF-16 form only)
  kCount
};

struct ModelEntry {
  std::u16string name;
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  bool shared = false;
};

// What a successful fetch hands back.
struct FetchedEntry {
  std::u16string name;
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  std::int32_t shared = 0;
};

class ApiModel {
 public:
  enum class FileKind { kMissing, kFile, kDirectory };

  // The five functions; each returns the expected result.
  int Set(const std::u16string& name, const std::string& byteText,
          const std::u16string& extraText, const std::u16string& groupKey,
          std::int32_t shared, DirectoryKind directory);
  int Get(std::int32_t index, const std::u16string& groupKey,
          std::int32_t includeShared, DirectoryKind directory,
          FetchedEntry& fetched) const;
  int Delete(const std::u16string& name, const std::u16string& groupKey,
             DirectoryKind directory);
  int Count(const std::u16string& groupKey, std::int32_t includeShared,
            DirectoryKind directory) const;
  int Remove(DirectoryKind directory);

  // Changes made to the file behind the library's back. Each returns false,
  // changing nothing, when the model cannot follow the change in the file's
  // present state; else the fuzzer writes fileBytes() to the file.
  //
  // An entry written by hand, with LF or CR LF line ends, a free-form line
  // 5 (read as C's atoi would) and possibly no line end after it.
  bool AppendHandWrittenEntry(const ModelEntry& texts,
                              const std::string& sharedLine, bool crLf,
                              bool finalLineEnd);
  // One to four lines of an entry that never ends.
  bool AppendPartialEntry(int lines);
  // A 0x1A byte and whatever follows it.
  bool AppendEndOfData(const std::string& trailer);
  // An empty file in place of whatever file there was.
  bool ReplaceWithEmptyFile();
  // A directory where the entry file would be.
  bool MakeDirectoryInPlace();

  FileKind fileKind() const { return fileKind_; }
  const std::string& fileBytes() const { return bytes_; }

  // Whether a text can be stored as it is: at most 259 units and 259 UTF-8
  // bytes, no line feed, no 0x1A, no unpaired surrogate.
  static bool Storable(const std::u16string& text);
  static bool StorableBytes(const std::string& text);

 private:
  // The result of reading the file for a call that needs it, or 0 to go on.
  int ReadFailure(DirectoryKind directory, bool missingIsEmpty) const;
  void Rewrite();
  bool Matches(const ModelEntry& entry, const std::u16string& groupKey,
               std::int32_t includeShared) const;

  FileKind fileKind_ = FileKind::kMissing;
  std::string bytes_;
  std::vector<ModelEntry> entries_;
  bool incomplete_ = false;  // the file ends inside an entry
  bool dataEnded_ = false;   // a 0x1A byte ends the readable data
  bool lineOpen_ = false;    // the last line has no line end
};

}  // namespace tavrelo::fuzzing
