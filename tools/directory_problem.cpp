// Why a directory or its entry file cannot be used. The argument is taken
// apart as the library takes it (its exact 8-bit form, its trailing
// separators, the length of the path), then the file system is asked what
// is at the directory's path and at the entry file's, with the store's own
// open for the file.
#include "directory_problem.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "common/unicode.h"
#include "directory_argument.h"
#include "platform/platform.h"
#include "store/entry_file_path.h"
#include "store/printer_entry.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

namespace fs = std::filesystem;

std::string HexByte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return {'0', 'x', "0123456789ABCDEF"[value >> 4],
          "0123456789ABCDEF"[value & 0x0F]};
}

// "U+03A9 (Ω)" for the first character of `wide` that has no exact 8-bit
// form alone; empty when each has one.
std::string FirstCharacterWithoutForm(std::u16string_view wide) {
  for (std::size_t at = 0; at < wide.size();) {
    const bool pair = at + 1 < wide.size() && wide[at] >= 0xD800 &&
                      wide[at] <= 0xDBFF && wide[at + 1] >= 0xDC00 &&
                      wide[at + 1] <= 0xDFFF;
    const std::u16string_view character = wide.substr(at, pair ? 2 : 1);
    char buffer[8];
    if (!platform::ConvertDirectoryToNarrow(character, buffer, sizeof buffer)) {
      const char32_t codePoint =
          pair ? 0x10000 + ((char32_t{character[0]} - 0xD800) << 10) +
                     (char32_t{character[1]} - 0xDC00)
               : char32_t{character[0]};
      std::string hex;
      for (int shift = codePoint > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) {
        hex += "0123456789ABCDEF"[(codePoint >> shift) & 0xF];
      }
      return "U+" + hex + " (" + EscapeControls(Utf8FromUtf16(character)) + ")";
    }
    at += character.size();
  }
  return "";
}

// The bytes of `narrow` that are left once its trailing separators go,
// walked by characters as the store walks them.
std::size_t KeptBytes(std::string_view narrow) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < narrow.size();) {
    const std::size_t width = platform::IsLeadByte(narrow[at]) ? 2 : 1;
    if (width == 2 || narrow[at] != platform::kPathSeparator) {
      kept = at + width;
    }
    at += width;
  }
  return std::min(kept, narrow.size());
}

// What is at a path that is neither the directory nor the file looked for.
std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "a file";
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "something other than a file";
  }
}

fs::path PathOf(const Directory& directory) {
#ifdef _WIN32
  // Windows paths are UTF-16, which the directory's wide form is exactly.
  return fs::path(std::wstring(directory.wide.begin(), directory.wide.end()));
#else
  return fs::path(*directory.narrow);
#endif
}

// A reason the system gives, as a clause: "Permission denied" and so on.
std::string Reason(const std::error_code& error) {
  std::string reason = error.message();
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' ||
                             reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return EscapeControls(reason);
}

}  // namespace

DirectoryDiagnosis DiagnoseDirectory(std::string_view argument) {
  DirectoryDiagnosis found;
  const auto problem = [&found](DirectoryProblem what, std::string detail) {
    found.problem = what;
    found.detail = std::move(detail);
    return found;
  };
  if (const auto bad = unicode::FirstIllFormedSequence(argument)) {
    return problem(DirectoryProblem::kNotUtf8,
                   "byte " + HexByte(argument[*bad]) + " at byte " +
                       std::to_string(*bad + 1));
  }
  const std::optional<Directory> directory =
      MakeDirectory(std::string(argument));
  if (!directory) return problem(DirectoryProblem::kNotUtf8, "");
  if (!directory->narrow) {
    return problem(DirectoryProblem::kNoExactForm,
                   FirstCharacterWithoutForm(directory->wide));
  }
  const std::size_t kept = KeptBytes(*directory->narrow);
  if (kept == 0) {
    return problem(directory->narrow->empty()
                       ? DirectoryProblem::kEmpty
                       : DirectoryProblem::kOnlySeparators,
                   "");
  }
  // The directory, a separator, the file's name and the terminating zero.
  const std::size_t pathBytes = kept + 1 + (sizeof kEntryFileName - 1);
  if (pathBytes + 1 > kTextCapacity) {
    return problem(DirectoryProblem::kTooLong, std::to_string(pathBytes));
  }

  const fs::path path = PathOf(*directory);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    return problem(DirectoryProblem::kMissing, "");
  }
  if (status.type() == fs::file_type::none ||
      status.type() == fs::file_type::unknown) {
    return problem(DirectoryProblem::kCannotLook, Reason(error));
  }
  if (status.type() != fs::file_type::directory) {
    return problem(DirectoryProblem::kNotADirectory, KindOf(status.type()));
  }
  // The lock file is never followed through a link, by any writer.
  const fs::file_status lock = fs::symlink_status(path / kLockFileName, error);
  if (lock.type() != fs::file_type::regular &&
      lock.type() != fs::file_type::not_found &&
      lock.type() != fs::file_type::none) {
    found.lockFileInPlace = lock.type() == fs::file_type::symlink
                                ? "a symbolic link"
                                : KindOf(lock.type());
  }

  const std::optional<std::string> entryFile = EntryFilePath(*directory);
  if (!entryFile) return found;
  std::intptr_t handle = -1;
  std::uint64_t size = 0;
  const platform::ReadStatus opened =
      platform::OpenForReading(*entryFile, handle, size);
  if (opened == platform::ReadStatus::kOk) {
    platform::CloseFile(handle);
    return found;
  }
  if (opened == platform::ReadStatus::kNotFound) {
    return problem(DirectoryProblem::kNoEntryFile, "");
  }
  const fs::file_status file = fs::status(path / kEntryFileName, error);
  if (file.type() == fs::file_type::none) {
    // Not even what is there can be told: no right to look into the
    // directory.
    return problem(DirectoryProblem::kCannotLook, Reason(error));
  }
  if (file.type() != fs::file_type::regular &&
      file.type() != fs::file_type::not_found) {
    return problem(DirectoryProblem::kEntryFileNotAFile, KindOf(file.type()));
  }
  if (opened == platform::ReadStatus::kNoAccess) {
    return problem(DirectoryProblem::kEntryFileNoAccess, "");
  }
  return problem(DirectoryProblem::kEntryFileUnreadable, "");
}

}  // namespace tavrelo::tool
