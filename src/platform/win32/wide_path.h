// The Win32 backend's one conversion of paths to the form the wide file
// functions take.
#pragma once

#include <string>

namespace tavrelo::platform {

// `path` is 8-bit text in the ANSI code page, read as CreateFileA would read
// it. May throw std::bad_alloc.
std::wstring WidePath(const std::string& path);

}  // namespace tavrelo::platform
