// The benchmark workloads shared by both harnesses: entry files, the calls
// timed on them and the file-system floors they are compared with.
#include "workload.h"

#include "allocation_counter.h"
#include "common/unicode.h"
#include "generated_entries.h"
#include "platform/platform.h"
#include "store/entry_file_path.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrelo_bench {
namespace {

// Api casts between pointers to the two types and Fetch copies the key by bytes; both need units
// of equal size.
static_assert(sizeof(tavrelo_char16) == sizeof(char16_t));

// The pointer is good only while the string lives and is not modified, so it is passed straight
// into a call and not kept.
const tavrelo_char16* Api(const std::u16string& text) {
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

using tavrelo::platform::kPathSeparator;

constexpr std::array<OperationInfo, 9> kOperations = {{
    {Operation::kCountByKey, "count_key", "BdcGetOvPrinterNum (key)", false,
     Operation::kReadFloor},
    {Operation::kCountShared, "count_shared", "BdcGetOvPrinterNum (shared)",
     false, Operation::kReadFloor},
    {Operation::kFetchFirst, "fetch_first", "BdcGetOvPrinter (first)", false,
     Operation::kReadFloor},
    {Operation::kFetchLast, "fetch_last", "BdcGetOvPrinter (last)", false,
     Operation::kReadFloor},
    {Operation::kAdd, "add", "BdcSetOvPrinter", true, Operation::kWriteFloor},
    {Operation::kDeleteOne, "delete_one", "BdcDeleteOvPrinter (one)", true,
     Operation::kWriteFloor},
    {Operation::kDeleteNone, "delete_none", "BdcDeleteOvPrinter (none)", false,
     Operation::kWriteFloor},
    {Operation::kReadFloor, "floor_read", "floor: read in pieces", false,
     Operation::kReadFloor},
    {Operation::kWriteFloor, "floor_write", "floor: copy/fsync/rename", false,
     Operation::kWriteFloor},
}};

// The growth goal in PrintSummary looks up exactly 1,000 and 100,000 entries; without both it has
// no data.
constexpr std::array<int, 5> kEntryCounts = {10, 100, 1'000, 10'000, 100'000};

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Expect(file != nullptr, "cannot create", path);
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  Expect(std::fclose(file) == 0 && written, "cannot write", path);
}

// The floors use the system's own calls, as the library does, and read the
// file as the library reads it: a piece at a time into one buffer, allocated
// per call (a call keeps nothing between calls) and reused for every read. A
// file smaller than a piece takes a buffer of its size and one read.
std::size_t PieceBytesFor(std::uint64_t fileBytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      fileBytes + 1, tavrelo::platform::kFilePieceBytes));
}

#if defined(_WIN32)
std::wstring Wide(const std::string& path) {
  return std::wstring(path.begin(), path.end());  // the paths are ASCII
}

// Hands each piece of the file at `path` to `use`; returns the bytes read.
template <typename UsePiece>
std::uint64_t ReadInPieces(const std::string& path, UsePiece&& use) {
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Expect(file != INVALID_HANDLE_VALUE, "floor: cannot open", path);
  LARGE_INTEGER length{};
  GetFileSizeEx(file, &length);
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  const std::size_t room = PieceBytesFor(size);
  const std::unique_ptr<char[]> piece(new char[room]);
  std::uint64_t filled = 0;
  DWORD got = 0;
  while (filled < size &&
         ReadFile(file, piece.get(), static_cast<DWORD>(room), &got, nullptr) &&
         got > 0) {
    filled += got;
    use(piece.get(), static_cast<std::size_t>(got));
  }
  CloseHandle(file);
  Expect(filled == size, "floor: short read", path);
  return filled;
}

// Copies `source` piece by piece to a new `temporary`, flushes it and moves
// it over `target`.
void ReplaceByCopy(const std::string& source, const std::string& temporary,
                   const std::string& target) {
  const HANDLE file =
      CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Expect(file != INVALID_HANDLE_VALUE, "floor: cannot create", temporary);
  bool ok = true;
  ReadInPieces(source, [&](const char* data, std::size_t size) {
    DWORD written = 0;
    ok = ok &&
         WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
  });
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  Expect(ok, "floor: cannot write", temporary);
  Expect(MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
         "floor: cannot rename", target);
}
#else
// Hands each piece of the file at `path` to `use`; returns the bytes read.
template <typename UsePiece>
std::uint64_t ReadInPieces(const std::string& path, UsePiece&& use) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Expect(fd >= 0, "floor: cannot open", path);
  struct stat status {};
  ::fstat(fd, &status);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::size_t room = PieceBytesFor(size);
  const std::unique_ptr<char[]> piece(new char[room]);
  std::uint64_t filled = 0;
  ssize_t got;
  while (filled < size && (got = ::read(fd, piece.get(), room)) > 0) {
    filled += static_cast<std::uint64_t>(got);
    use(piece.get(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  Expect(filled == size, "floor: short read", path);
  return filled;
}

// Copies `source` piece by piece to a new `temporary`, flushes it and moves
// it over `target`.
void ReplaceByCopy(const std::string& source, const std::string& temporary,
                   const std::string& target) {
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Expect(fd >= 0, "floor: cannot create", temporary);
  bool ok = true;
  ReadInPieces(source, [&](const char* data, std::size_t size) {
    std::size_t done = 0;
    ssize_t written;
    while (ok && done < size &&
           (written = ::write(fd, data + done, size - done)) > 0) {
      done += static_cast<std::size_t>(written);
    }
    ok = ok && done == size;
  });
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  Expect(ok, "floor: cannot write", temporary);
  Expect(::rename(temporary.c_str(), target.c_str()) == 0,
         "floor: cannot rename", target);
}
#endif

}  // namespace

// std::exit does not unwind the stack, so a fixture held in a local variable is not destroyed and
// its files stay on disk.
[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "benchmark workload failed: %s (%s)\n", what,
               detail.c_str());
  std::exit(2);
}

// The detail is evaluated even when the condition holds, so a message put together at the call
// site costs its time and allocations on every call, timed ones included.
void Expect(bool condition, const char* what, const std::string& detail) {
  if (!condition) Fail(what, detail);
}

std::string ReadBytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Expect(file != nullptr, "cannot open", path);
  std::string bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, got);
  }
  std::fclose(file);
  return bytes;
}

std::span<const OperationInfo> AllOperations() { return kOperations; }

// No range check: the value must be one of the table's operations.
const OperationInfo& InfoOf(Operation operation) {
  return kOperations[static_cast<std::size_t>(operation)];
}

// Matches the whole id, such as "count_key", and not the printed label. Returns null for an
// unknown id; otherwise the pointer is into the constant table and stays valid.
const OperationInfo* FindOperation(std::string_view id) {
  for (const OperationInfo& info : kOperations) {
    if (id == info.id) return &info;
  }
  return nullptr;
}

std::span<const int> EntryCounts() { return kEntryCounts; }

// Goes by the write floor, so calls that write back the same bytes are restored as well and all
// calls of that group are treated alike.
bool RestoresAfterEachCall(Operation operation) {
  return InfoOf(operation).floor == Operation::kWriteFloor;
}

// Returns how far memory rose above what was live before the call: 5 MiB live and a peak of 8 MiB
// give 3 MiB. The peak is read before Restore, so that allocations made while restoring don't
// count.
double PeakBytesOf(EntryFileFixture& fixture, Operation operation) {
  allocations::ResetPeak();
  const std::size_t before = allocations::Live();
  fixture.Run(operation);
  const std::size_t peak = allocations::Peak();
  if (RestoresAfterEachCall(operation)) fixture.Restore();
  return static_cast<double>(peak - before);
}

// Takes an add that peaks at no less than the file's size as the sign that the library's
// allocations are counted. A smaller peak means that the memory figures can't be relied on.
bool CounterSeesLibrary(EntryFileFixture& fixture) {
  return PeakBytesOf(fixture, Operation::kAdd) >=
         static_cast<double>(fixture.fileBytes());
}

// Converts the texts once, ahead of the calls, so that timed calls don't include the conversion.
// The byte text stays as it is, because BdcSetOvPrinter takes it as char.
CallArguments ArgumentsOf(const GeneratedQueries& queries) {
  CallArguments args;
  args.queryKey = Utf16(queries.groupKey);
  args.keyMatches = queries.keyMatches;
  args.sharedMatches = queries.sharedMatches;
  args.deleteName = Utf16(queries.deleteName);
  args.missingName = Utf16(queries.missingName);
  args.addName = Utf16(queries.added.name);
  args.addBytes = queries.added.byteText;
  args.addExtra = Utf16(queries.added.extraText);
  return args;
}

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  tavrelo::unicode::AppendUtf16FromUtf8(utf8, out);
  return out;
}

// An empty TAVRELO_BENCH_DIR counts as unset and the system's temporary directory is used. The
// clock's ticks in the name keep runs apart, though they don't guarantee a new directory.
std::string MakeBenchDirectory() {
  namespace fs = std::filesystem;
  const char* chosen = std::getenv("TAVRELO_BENCH_DIR");
  const fs::path base = chosen != nullptr && *chosen != '\0'
                            ? fs::path(chosen)
                            : fs::temp_directory_path();
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path directory =
      base / ("tavrelo-bench-" + std::to_string(ticks % 1'000'000'007ULL));
  fs::create_directories(directory);
  return directory.string();
}

// Errors are ignored, since a leftover directory should not make a finished run fail.
void RemoveBenchDirectory(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Gives each size its own directory: "/tmp/b" and 100 make "/tmp/b/n100" where the separator is a
// slash.
std::string FixtureDirectory(const std::string& base, int entries) {
  return base + kPathSeparator + "n" + std::to_string(entries);
}

// Builds the file's contents in memory, writes them and tries two calls on them. The arguments and
// the file must both be in place before the first Run, which reads them.
EntryFileFixture::EntryFileFixture(std::string directory, int entries)
    : directory_(std::move(directory)), entries_(entries) {
  std::filesystem::create_directories(directory_);
  directoryW_ = Utf16(directory_);
  filePath_ = directory_ + kPathSeparator + tavrelo::kEntryFileName;
  floorTemporaryPath_ = directory_ + kPathSeparator + "floor.tmp";

  const std::vector<GeneratedEntry> generated = GenerateEntries(entries);
  // An entry takes five lines in this order: name, byte text, extra text, group key and the shared
  // flag as 1 or 0.
  for (const GeneratedEntry& entry : generated) {
    AppendLine(fileBytes_, entry.name);
    AppendLine(fileBytes_, entry.byteText);
    AppendLine(fileBytes_, entry.extraText);
    AppendLine(fileBytes_, entry.groupKey);
    AppendLine(fileBytes_, entry.shared ? "1" : "0");
  }
  const GeneratedQueries queries = GenerateQueries(generated);
  args_ = ArgumentsOf(queries);
  WriteBytes(filePath_, fileBytes_);

  // The library must read back what was generated, and its rewrite of the
  // file must give the same bytes, or the floors would not be comparable.
  Run(Operation::kCountByKey);
  Run(Operation::kDeleteNone);
  CheckUnchanged();
}

// Removes the two files but leaves the directory to RemoveBenchDirectory. The overloads with an
// error code are used so that a failed removal does not throw out of the destructor.
EntryFileFixture::~EntryFileFixture() {
  std::error_code ignored;
  std::filesystem::remove(filePath_, ignored);
  std::filesystem::remove(floorTemporaryPath_, ignored);
}

// Each call checks its own result, so a wrong answer ends the program instead of being timed.
// After an operation that changes the file, Restore must run before the next one, or the expected
// counts no longer fit.
void EntryFileFixture::Run(Operation operation) {
  switch (operation) {
    case Operation::kCountByKey:
      return CountByKey(0, args_.keyMatches);
    case Operation::kCountShared:
      return CountByKey(1, args_.sharedMatches);
    case Operation::kFetchFirst:
      return Fetch(0);
    case Operation::kFetchLast:
      // Indexes start at 0, so with 12 matches the last is 11. The generated queries must have at
      // least one match, or the index would be -1.
      return Fetch(args_.keyMatches - 1);
    case Operation::kAdd:
      return Add();
    case Operation::kDeleteOne:
      return Delete(args_.deleteName, 1);
    case Operation::kDeleteNone:
      return Delete(args_.missingName, 0);
    case Operation::kReadFloor:
      return ReadFloor();
    case Operation::kWriteFloor:
      return WriteFloor();
  }
}

// Writes from the copy in memory, which is not altered after construction, so it works whatever
// the last call did to the file.
void EntryFileFixture::Restore() { WriteBytes(filePath_, fileBytes_); }

void EntryFileFixture::CheckUnchanged() const {
  Expect(ReadBytes(filePath_) == fileBytes_, "entry file changed", filePath_);
}

void EntryFileFixture::CountByKey(std::int32_t includeShared,
                                  std::int32_t expected) {
  const std::int32_t got =
      BdcGetOvPrinterNum(Api(args_.queryKey), includeShared, Api(directoryW_));
  Expect(got == expected, "BdcGetOvPrinterNum",
         std::to_string(got) + " instead of " + std::to_string(expected));
}

// The call must return the index plus one, so fetching index 0 has to give 1. The texts it puts in
// the buffers are not compared.
void EntryFileFixture::Fetch(std::int32_t index) {
  tavrelo_char16 name[TEXT_CAPACITY];
  char bytes[TEXT_CAPACITY];
  tavrelo_char16 extra[TEXT_CAPACITY];
  tavrelo_char16 key[TEXT_CAPACITY];
  // The key buffer and the flag are overwritten by each call.
  std::memcpy(key, args_.queryKey.c_str(),
              (args_.queryKey.size() + 1) * sizeof(key[0]));
  std::int32_t includeShared = 0;
  const std::int32_t got = BdcGetOvPrinter(index, name, bytes, extra, key,
                                           &includeShared, directory_.c_str());
  Expect(got == index + 1, "BdcGetOvPrinter",
         std::to_string(got) + " instead of " + std::to_string(index + 1));
}

// Passes the query key as the group, with a shared flag of 0, and needs RESULT_OK back.
void EntryFileFixture::Add() {
  const std::int32_t got = BdcSetOvPrinter(
      Api(args_.addName), args_.addBytes.c_str(), Api(args_.addExtra),
      Api(args_.queryKey), 0, Api(directoryW_));
  Expect(got == RESULT_OK, "BdcSetOvPrinter", std::to_string(got));
}

// The result is the number of entries deleted: 1 for the name known to be there, 0 for the missing
// one.
void EntryFileFixture::Delete(const std::u16string& name,
                              std::int32_t expected) {
  const std::int32_t got =
      BdcDeleteOvPrinter(Api(name), Api(args_.queryKey), Api(directoryW_));
  Expect(got == expected, "BdcDeleteOvPrinter",
         std::to_string(got) + " instead of " + std::to_string(expected));
}

void EntryFileFixture::ReadFloor() {
  const std::uint64_t read =
      ReadInPieces(filePath_, [](const char*, std::size_t) {});
  Expect(read == fileBytes_.size(), "floor: size", filePath_);
}

void EntryFileFixture::WriteFloor() {
  ReplaceByCopy(filePath_, floorTemporaryPath_, filePath_);
}

}  // namespace tavrelo_bench
