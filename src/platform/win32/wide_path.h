// The Win32 backend's one conversion of paths to the form the wide file
// functions take, and the sharing its handles on common files allow.
#pragma once

#include <windows.h>

#include <string>

namespace tavrelo::platform {

// A path, 8-bit text in the ANSI code page read as CreateFileA would read
// it, in UTF-16. Every path the library builds fits MAX_PATH and is held in
// the object itself, so that making one cannot fail: a clean-up on an
// allocation failure's path can still name its file. Only a longer path
// (a caller's own, in the tests or the tool) goes to the heap, and may throw
// std::bad_alloc. A path with bytes that are no character of the code page
// becomes the empty path, which names no file.
class WidePath {
 public:
  explicit WidePath(const std::string& path);
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  const wchar_t* c_str() const {
    return long_.empty() ? short_ : long_.c_str();
  }
  std::wstring str() const { return c_str(); }

 private:
  wchar_t short_[MAX_PATH + 1];
  std::wstring long_;
};

// The sharing of every handle the backend opens on a file that others use
// too (the entry file and the lock file): it stops no other
// reader, writer or deleter.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace tavrelo::platform
