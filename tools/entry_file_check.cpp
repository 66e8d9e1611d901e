// Examines an entry file line by line, a piece at a time. Lines are split by
// the same rules as the library's loader; what each field becomes is decided
// by the loader's own decoding functions, so the report and the library
// agree. Of a line no more than kSegmentBytes are held at a time: each field
// keeps only what its findings need, so a line of any length, like a file of
// any size, costs a bounded amount of memory.
#include "entry_file_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "common/unicode.h"
#include "platform/platform.h"
#include "store/entry_file_format.h"
#include "store/entry_file_path.h"
#include "store/entry_scanner.h"
#include "store/printer_entry.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr std::string_view kByteOrderMarkBytes = "\xEF\xBB\xBF";

// A long text line is decoded this many bytes at a time.
constexpr std::size_t kSegmentBytes = 64 * 1024;
// The bytes of an irregular shared flag that its finding shows.
constexpr std::size_t kShownFlagBytes = 32;
// The bytes of a shared flag line kept to decode it.
constexpr std::size_t kKeptFlagBytes = 64;

enum class LineEnd { kCrLf, kBareLf, kNone };

enum Kind {
  kByteOrderMark,
  kBareLineFeed,
  kNoLineEnd,
  kZeroByte,
  kMalformedUtf8,
  kTooLong,
  kUtf8TooLong,
  kSharedFlag,
  kIncompleteEntry,
  kEndOfDataByte,
  kKindCount
};

constexpr std::array<const char*, kKindCount> kKindNames = {
    "byte-order-mark",  "bare-line-feed",  "no-line-end",   "zero-byte",
    "malformed-utf8",   "too-long",        "utf8-too-long", "shared-flag",
    "incomplete-entry", "end-of-data-byte"};

constexpr const char* kFieldNames[kEntryLines] = {
    "name", "byte text", "extra text", "group key", "shared flag"};

struct Description {
  std::string detail;
  std::string action;
};

std::string Quoted(std::string_view bytes) {
  // Appended, not "\"" + ...: GCC 12 at -O3 warns falsely about that form.
  std::string quoted = "\"";
  quoted += EscapeBytes(bytes);
  quoted += '"';
  return quoted;
}

std::string Plural(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) +
         (count == 1 ? "" : "s");
}

std::string HexByte(unsigned char byte) {
  return "0x" + HexBytes(std::string_view(reinterpret_cast<char*>(&byte), 1));
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where `bytes` may be cut so that decoding the two parts one after the other
// gives what decoding them together does: before a byte that is not a
// continuation byte, which never extends a sequence before it, or after four
// continuation bytes in a row, since no sequence, well-formed or not, has
// more than three. The last such place; 0 when there is none.
std::size_t SafeCut(std::string_view bytes) {
  const std::size_t size = bytes.size();
  if (size >= 4 &&
      std::all_of(bytes.end() - 4, bytes.end(), IsContinuationByte)) {
    return size;
  }
  for (std::size_t cut = size; cut-- > 1;) {
    if (!IsContinuationByte(bytes[cut])) return cut;
  }
  return 0;
}

// A name, extra text or group key line: the bytes that its field loads (up
// to the first zero byte), what they decode to, and the first malformed
// sequence among them.
class TextLine {
 public:
  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t take =
          std::min(bytes.size(), kSegmentBytes - pending_.size());
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.size() == kSegmentBytes) {
        const std::size_t cut = SafeCut(pending_);
        Decode(std::string_view(pending_).substr(0, cut));
        pending_.erase(0, cut);
      }
    }
  }

  // Decodes what is left of the line; the counts then describe all of it.
  void End() {
    Decode(pending_);
    pending_.clear();
  }

  // Starts on the next line, keeping the buffers' memory.
  void Reset() {
    pending_.clear();
    kept_ = 0;
    unitCount_ = 0;
    zero_.reset();
    malformed_.reset();
    malformedByte_ = 0;
  }

  std::uint64_t keptBytes() const { return kept_; }
  std::uint64_t units() const { return unitCount_; }
  std::optional<std::uint64_t> zeroByte() const { return zero_; }
  std::optional<std::uint64_t> malformed() const { return malformed_; }
  unsigned char malformedByte() const { return malformedByte_; }

 private:
  void Decode(std::string_view segment) {
    if (zero_) return;  // nothing after a zero byte is loaded
    const std::size_t zero = segment.find('\0');
    const std::string_view kept = segment.substr(0, zero);
    if (!malformed_) {
      if (const auto bad = unicode::FirstIllFormedSequence(kept)) {
        malformed_ = kept_ + *bad;
        malformedByte_ = static_cast<unsigned char>(kept[*bad]);
      }
    }
    const std::ptrdiff_t clean = unicode::Utf16LengthOfCleanUtf8(kept);
    if (clean >= 0) {
      unitCount_ += static_cast<std::uint64_t>(clean);
    } else {
      units_.clear();
      platform::AppendUtf16(kept, units_);
      unitCount_ += units_.size();
    }
    kept_ += kept.size();
    if (zero != std::string_view::npos) zero_ = kept_;
  }

  std::string pending_;   // bytes not decoded yet, fewer than kSegmentBytes
  std::u16string units_;  // scratch for decoding malformed UTF-8
  std::uint64_t kept_ = 0;
  std::uint64_t unitCount_ = 0;
  std::optional<std::uint64_t> zero_;
  std::optional<std::uint64_t> malformed_;
  unsigned char malformedByte_ = 0;
};

// A byte text line: the bytes its field loads, up to the first zero byte.
class ByteLine {
 public:
  void Add(std::string_view bytes) {
    if (zero_) return;
    const std::size_t zero = bytes.find('\0');
    kept_ += std::min(zero, bytes.size());
    if (zero != std::string_view::npos) zero_ = kept_;
  }

  std::uint64_t keptBytes() const { return kept_; }
  std::optional<std::uint64_t> zeroByte() const { return zero_; }

 private:
  std::uint64_t kept_ = 0;
  std::optional<std::uint64_t> zero_;
};

// A shared flag line: its first bytes to show, its length, and a short
// stand-in that DecodeSharedLine reads as it would read the whole line.
class SharedFlagLine {
 public:
  void Add(std::string_view bytes) {
    size_ += bytes.size();
    if (shown_.size() < kShownFlagBytes) {
      shown_.append(bytes.substr(0, kShownFlagBytes - shown_.size()));
    }
    while (!decided_ && !bytes.empty()) {
      const std::size_t take =
          std::min(bytes.size(), kKeptFlagBytes - kept_.size());
      kept_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (kept_.size() == kKeptFlagBytes) Shorten();
    }
  }

  bool IsPlainFlag() const {
    return size_ == 1 && (shown_ == "0" || shown_ == "1");
  }
  bool Shared() const { return DecodeSharedLine(kept_) == 1; }
  std::uint64_t size() const { return size_; }
  const std::string& shown() const { return shown_; }

 private:
  // DecodeSharedLine reads the line as C's atoi does, and its value is
  // settled once a "1" after the bytes kept would not change it: the rest of
  // the line is then not needed. Until then atoi has passed over every byte
  // kept (white space, a plus sign, zeros) but perhaps a last "1", which a
  // digit after it would make part of a larger number; the last byte alone
  // tells how far it has come.
  void Shorten() {
    if (DecodeSharedLine(kept_) == DecodeSharedLine(kept_ + "1")) {
      decided_ = true;
      return;
    }
    kept_.erase(0, kept_.size() - 1);
  }

  std::uint64_t size_ = 0;
  std::string shown_;
  std::string kept_;
  bool decided_ = false;
};

class Checker {
 public:
  // The next bytes of the file.
  void Feed(std::string_view piece) {
    if (endOfData_) {
      ignored_ += piece.size();
      return;
    }
    const std::size_t end = piece.find(scan::kEndOfData);
    FeedData(piece.substr(0, end));
    if (end != std::string_view::npos) {
      endOfData_ = dataBytes_;
      ignored_ += piece.size() - end - 1;
    }
  }

  CheckReport Finish() {
    if (lineStarted_) {
      // The last line lacks its line end; a CR there is data.
      if (pendingCr_) AddToLine("\r");
      EndLine(LineEnd::kNone);
    }
    report_.entries = lines_ / kEntryLines;
    if (lines_ % kEntryLines != 0) {
      report_.complete = false;
      AddIncomplete();
    }
    if (endOfData_) AddEndOfData();
    std::vector<FindingSummary>& findings = report_.findings;
    std::stable_sort(findings.begin(), findings.end(),
                     [](const FindingSummary& a, const FindingSummary& b) {
                       return a.firstLines.front() < b.firstLines.front();
                     });
    const auto notes = std::stable_partition(
        findings.begin(), findings.end(), [](const FindingSummary& finding) {
          return finding.kind != kKindNames[kByteOrderMark];
        });
    report_.notes.assign(std::make_move_iterator(notes),
                         std::make_move_iterator(findings.end()));
    findings.erase(notes, findings.end());
    return std::move(report_);
  }

 private:
  // A finding on `line`; `describe` gives its detail and action, and is
  // called only for the first finding of its kind.
  template <typename Describe>
  void Add(std::uint64_t line, Kind kind, Describe&& describe) {
    if (const std::optional<std::size_t> index = summaryOf_[kind]) {
      FindingSummary& summary = report_.findings[*index];
      ++summary.count;
      if (summary.firstLines.size() < kFirstLinesNamed) {
        summary.firstLines.push_back(line);
      }
      return;
    }
    Description description = describe();
    summaryOf_[kind] = report_.findings.size();
    report_.findings.push_back({kKindNames[kind],
                                1,
                                {line},
                                std::move(description.detail),
                                std::move(description.action)});
  }

  std::size_t Field() const { return lines_ % kEntryLines; }

  void FeedData(std::string_view data) {
    if (head_.size() < kByteOrderMarkBytes.size() && !data.empty()) {
      head_.append(data.substr(0, kByteOrderMarkBytes.size() - head_.size()));
      if (head_ == kByteOrderMarkBytes) {
        Add(1, kByteOrderMark, [] {
          return Description{
              "the file begins with a UTF-8 byte-order mark (EF BB BF)",
              "kept: it is loaded as the character U+FEFF at the start of the "
              "first entry's name, which \"tavrelo list\" shows as "
              "\\uFEFF; every rewrite, and \"tavrelo repair\", keeps it"};
        });
      }
    }
    if (data.empty()) return;
    dataBytes_ += data.size();
    lastDataByte_ = data.back();
    std::size_t position = 0;
    while (position < data.size()) {
      const std::size_t feed = data.find('\n', position);
      if (feed == std::string_view::npos) {
        LineBytes(data.substr(position));
        return;
      }
      LineBytes(data.substr(position, feed - position));
      const LineEnd end = pendingCr_ ? LineEnd::kCrLf : LineEnd::kBareLf;
      pendingCr_ = false;
      EndLine(end);
      position = feed + 1;
    }
  }

  // Bytes of the current line, without a line feed. A CR at their end is
  // held back until the next byte tells whether it ends the line.
  void LineBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    lineStarted_ = true;
    if (pendingCr_) {
      AddToLine("\r");
      pendingCr_ = false;
    }
    if (bytes.back() == '\r') {
      pendingCr_ = true;
      bytes.remove_suffix(1);
    }
    AddToLine(bytes);
  }

  void AddToLine(std::string_view bytes) {
    lineBytes_ += bytes.size();
    switch (Field()) {
      case RawEntry::kByteText:
        byteLine_.Add(bytes);
        break;
      case RawEntry::kShared:
        sharedLine_.Add(bytes);
        break;
      default:
        textLine_.Add(bytes);
    }
  }

  void EndLine(LineEnd end) {
    const std::uint64_t number = lines_ + 1;
    if (end == LineEnd::kBareLf) {
      Add(number, kBareLineFeed, [] {
        return Description{"the line ends in a bare LF",
                           "normalised: the next rewrite ends it with CR LF"};
      });
    } else if (end == LineEnd::kNone) {
      Add(number, kNoLineEnd, [] {
        return Description{"the last line has no line end",
                           "normalised: the next rewrite ends it with CR LF"};
      });
    }
    switch (Field()) {
      case RawEntry::kByteText:
        EndByteLine(number);
        byteLine_ = ByteLine();
        break;
      case RawEntry::kShared:
        EndSharedLine(number);
        sharedLine_ = SharedFlagLine();
        break;
      default:
        textLine_.End();
        EndTextLine(number, kFieldNames[Field()]);
        textLine_.Reset();
    }
    lastLineEmpty_ = lineBytes_ == 0;
    lineBytes_ = 0;
    lineStarted_ = false;
    ++lines_;
  }

  void AddZeroByte(std::uint64_t number, std::uint64_t before,
                   const char* field) {
    Add(number, kZeroByte, [&] {
      return Description{
          std::string("the ") + field + " holds a zero byte after " +
              Plural(before, "byte"),
          "cut: only the bytes before it are loaded, and the next rewrite "
          "drops the rest of the line"};
    });
  }

  void EndTextLine(std::uint64_t number, const char* field) {
    const TextLine& line = textLine_;
    if (line.zeroByte()) AddZeroByte(number, *line.zeroByte(), field);
    if (line.malformed()) {
      Add(number, kMalformedUtf8, [&] {
        return Description{
            std::string("the ") + field + " holds malformed UTF-8 at byte " +
                std::to_string(*line.malformed() + 1) + " (" +
                HexByte(line.malformedByte()) + ")",
            "replaced: each malformed part is loaded as U+FFFD, which the "
            "next rewrite writes in its place"};
      });
    }
    if (line.units() > kMaxTextLength) {
      Add(number, kTooLong, [&] {
        return Description{
            std::string("the ") + field + " decodes to " +
                std::to_string(line.units()) +
                " UTF-16 units, more than the 259 the field holds",
            "cut: it is loaded as its first 259 units, and the next rewrite "
            "drops the rest"};
      });
    } else if (line.keptBytes() > kMaxTextLength && !line.malformed()) {
      Add(number, kUtf8TooLong, [&] {
        return Description{
            std::string("the ") + field + " takes " +
                std::to_string(line.keptBytes()) +
                " bytes of UTF-8, more than the 259 a stored text may take",
            "kept: it is loaded and rewritten unchanged, but BdcSetOvPrinter "
            "refuses such a text with -5 (RESULT_BAD_ARGUMENT)"};
      });
    }
  }

  void EndByteLine(std::uint64_t number) {
    const ByteLine& line = byteLine_;
    if (line.zeroByte()) AddZeroByte(number, *line.zeroByte(), "byte text");
    if (line.keptBytes() > kMaxTextLength) {
      Add(number, kTooLong, [&] {
        return Description{
            "the byte text holds " + std::to_string(line.keptBytes()) +
                " bytes, more than the 259 the field holds",
            "cut: it is loaded as its first 259 bytes, and the next rewrite "
            "drops the rest"};
      });
    }
  }

  void EndSharedLine(std::uint64_t number) {
    const SharedFlagLine& line = sharedLine_;
    if (line.IsPlainFlag()) return;
    Add(number, kSharedFlag, [&] {
      std::string shown = Quoted(line.shown());
      if (line.size() > line.shown().size()) {
        shown += "... (" + Plural(line.size(), "byte") + ")";
      }
      const bool shared = line.Shared();
      return Description{"the shared flag is " + shown + ", not \"0\" or \"1\"",
                         std::string("normalised: it reads as ") +
                             (shared ? "shared" : "not shared") +
                             ", and the next rewrite writes \"" +
                             (shared ? "1" : "0") + "\""};
    });
  }

  void AddIncomplete() {
    const std::uint64_t present = lines_ % kEntryLines;
    const std::uint64_t firstLine = lines_ - present + 1;
    Add(firstLine, kIncompleteEntry, [&] {
      std::string missing;
      for (std::size_t field = present; field < kEntryLines; ++field) {
        if (!missing.empty()) missing += ", ";
        missing += kFieldNames[field];
      }
      std::string detail = "the entry that starts here has only " +
                           std::to_string(present) +
                           " of its 5 lines (missing " + missing + ")";
      if (present == 1 && lastLineEmpty_) {
        detail += ": a blank line after the last entry";
      }
      return Description{
          detail,
          "refused: every call on this directory returns -2 "
          "(RESULT_BAD_FILE), and nothing rewrites the file until it is "
          "repaired; \"tavrelo repair\" keeps the complete entries before "
          "this one and drops the rest, after a backup of the file"};
    });
  }

  void AddEndOfData() {
    // The 0x1A byte stands on the line after the last line end, or on the
    // last line when that has none.
    const bool afterLineEnd = dataBytes_ == 0 || lastDataByte_ == '\n';
    const std::uint64_t line = lines_ + (afterLineEnd ? 1 : 0);
    Add(line, kEndOfDataByte, [&] {
      return Description{
          "a 0x1A byte at offset " + std::to_string(*endOfData_) +
              " ends the data; " + Plural(ignored_, "byte") + " after it " +
              (ignored_ == 1 ? "is" : "are") + " ignored",
          "dropped: the next rewrite leaves out the 0x1A byte and everything "
          "after it"};
    });
  }

  CheckReport report_;
  std::array<std::optional<std::size_t>, kKindCount> summaryOf_{};

  std::string head_;  // the data's first bytes, as many as a byte-order mark
  std::uint64_t dataBytes_ = 0;             // bytes before a 0x1A byte
  char lastDataByte_ = 0;                   // the last of them
  std::optional<std::uint64_t> endOfData_;  // where the 0x1A byte is
  std::uint64_t ignored_ = 0;               // bytes after it

  std::uint64_t lines_ = 0;      // lines ended so far
  bool lineStarted_ = false;     // the current line has a byte
  bool pendingCr_ = false;       // its last byte so far is a CR, held back
  std::uint64_t lineBytes_ = 0;  // its bytes so far, but for that CR
  bool lastLineEmpty_ = false;
  TextLine textLine_;
  ByteLine byteLine_;
  SharedFlagLine sharedLine_;
};

class OpenFile {
 public:
  explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
  ~OpenFile() { platform::CloseFile(handle_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::intptr_t handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

// What is at the lock file's name when it is no regular file; empty when
// it is one, or when nothing is there.
std::string KindOfNonFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  switch (fs::symlink_status(fs::path(path), error).type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular:
      return "";
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "something other than a file";
  }
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(std::filesystem::path(path), error)
             .type() != std::filesystem::file_type::not_found;
}

constexpr std::string_view kRefusedCalls =
    "refused: adding and deleting entries fail with -3 (RESULT_WRITE_FAILED) "
    "and removing the file with -1 (RESULT_NO_FILE), changing nothing";

WriterLockReport LockFinding(std::string state, std::string detail,
                             std::string_view callsRefused,
                             std::string_view fix) {
  WriterLockReport report;
  report.state = std::move(state);
  report.detail = std::move(detail);
  report.action = std::string(callsRefused) + "; " + std::string(fix);
  report.finding = true;
  return report;
}

// Why the lock file cannot be used, and what to do about it. The kind of
// thing at its name is looked at here too: what a backend answers about a
// directory differs between systems.
WriterLockReport DescribeRefusal(platform::LockRefusal refusal,
                                 const std::string& lockPath) {
  const std::string kind = KindOfNonFile(lockPath);
  if (!kind.empty() || refusal == platform::LockRefusal::kNotAFile) {
    return LockFinding(
        "lock-not-a-file",
        std::string(kLockFileName) + ", the writer lock file, is " +
            (kind.empty() ? std::string("not a regular file")
                          : kind + ", not a regular file"),
        kRefusedCalls, "remove it: no writer of the library uses it");
  }
  if (refusal == platform::LockRefusal::kNoAccess) {
    if (Exists(lockPath)) {
      return LockFinding(
          "lock-no-access",
          std::string(kLockFileName) +
              ", the writer lock file, belongs to another user or grants "
              "this user no right to write it, so this user may not open it",
          "refused: this user's adds and deletes fail with -3 "
          "(RESULT_WRITE_FAILED) and removing the file with -1 "
          "(RESULT_NO_FILE), changing nothing",
          std::string("make it writable for everyone who writes ") +
              kEntryFileName +
              " (chmod, chgrp), or remove it when no writer runs");
    }
    return LockFinding(
        "lock-no-access",
        std::string("this user may not create ") + kLockFileName +
            ", the writer lock file, in the directory",
        "refused: this user's adds and deletes fail with -3 "
        "(RESULT_WRITE_FAILED) and removing the file with -1 "
        "(RESULT_NO_FILE), changing nothing",
        "a user who only reads the entries need do nothing; one who changes "
        "them must be allowed to write the directory");
  }
  return LockFinding(
      "lock-error",
      std::string(kLockFileName) +
          ", the writer lock file, cannot be opened or locked here",
      kRefusedCalls,
      std::string("check that the file system has room and that its lock "
                  "service runs, or remove ") +
          kLockFileName + " when no writer runs");
}

}  // namespace

WriterLockReport CheckWriterLock(const std::string& entryFilePath) {
  platform::WriterLock lock;
  lock.guardedPath = entryFilePath;
  const std::string lockPath = PathBeside(entryFilePath, kLockFileName);
  const platform::LockStatus status =
      platform::AcquireWriterLock(lockPath, 0, lock);
  platform::ReleaseWriterLock(lock);
  WriterLockReport report;
  switch (status) {
    case platform::LockStatus::kLocked:
    case platform::LockStatus::kNoDirectory:
      return report;
    case platform::LockStatus::kBusy:
      report.state = "busy";
      report.detail = "a writer held the lock at that moment";
      report.action =
          "nothing to do: a writer is saving right now, and the report "
          "describes the file as it was read";
      return report;
    case platform::LockStatus::kNoLocks:
      report.state = "no-locks";
      report.detail = "the file system answers that it has no locks";
      report.action =
          "changing calls go on without the writer lock here, so changes "
          "made at the same moment can lose each other's; let one program at "
          "a time change the entries, or keep them on a file system with "
          "locks";
      return report;
    case platform::LockStatus::kRefused:
      break;
  }
  return DescribeRefusal(lock.refusal, lockPath);
}

std::uint64_t CheckReport::FindingCount() const {
  std::uint64_t count = 0;
  for (const FindingSummary& finding : findings) count += finding.count;
  return count;
}

EntryFileState CheckEntryFile(const std::string& path, CheckReport& report,
                              const ReadProgress& progress) {
  std::intptr_t handle = -1;
  std::uint64_t size = 0;
  const EntryFileState opened =
      StateOf(platform::OpenForReading(path, handle, size));
  if (opened != EntryFileState::kRead) return opened;
  const OpenFile file(handle);
  const std::unique_ptr<char[]> piece(new char[platform::kFilePieceBytes]);
  Checker checker;
  std::uint64_t read = 0;
  for (;;) {
    std::size_t got = 0;
    if (!platform::ReadFromFile(file.handle(), piece.get(),
                                platform::kFilePieceBytes, got)) {
      return EntryFileState::kUnreadable;
    }
    if (got == 0) break;
    checker.Feed(std::string_view(piece.get(), got));
    read += got;
    if (progress) progress(read, size);
  }
  report = checker.Finish();
  return EntryFileState::kRead;
}

}  // namespace tavrelo::tool
