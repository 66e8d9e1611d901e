// Why a directory named on the command line, or the entry file in it, cannot
// be used: worked out by the tool after the library refused it, since the
// library's result codes say only that it failed.
#pragma once

#include <string>
#include <string_view>

namespace tavrelo::tool {

enum class DirectoryProblem {
  kNone,                 // none found: the entry file can be read now
  kNotUtf8,              // POSIX: the argument's bytes are not UTF-8 text
  kNoExactForm,          // Windows: a character has no form in the ANSI code
                         // page, in which the library names files
  kEmpty,                // the argument is empty
  kOnlySeparators,       // nothing is left once trailing separators go
  kTooLong,              // the entry file's path does not fit the library's
  kCannotLook,           // the directory cannot be looked into (no right to)
  kMissing,              // nothing is at the directory's path
  kNotADirectory,        // something else is
  kNoEntryFile,          // the directory holds no entry file
  kEntryFileNotAFile,    // a directory, pipe or device has its name
  kEntryFileNoAccess,    // the user has no right to read it
  kEntryFileUnreadable,  // it is a file, but opening it failed otherwise
};

struct DirectoryDiagnosis {
  DirectoryProblem problem = DirectoryProblem::kNone;
  // What the problem's sentence names: the byte or character without a
  // form, the path's length in bytes, what is there instead of a directory
  // or file, or the system's reason.
  std::string detail;
  // Of an existing directory, whatever the problem: what has the lock
  // file's name when it is not a file ("a directory"), which stops every
  // changing call; empty when nothing or a file has it.
  std::string lockFileInPlace;
};

// Looks at `argument` (the DIR argument as given, UTF-8 or not) the way the
// library would, then at the file system.
DirectoryDiagnosis DiagnoseDirectory(std::string_view argument);

}  // namespace tavrelo::tool
