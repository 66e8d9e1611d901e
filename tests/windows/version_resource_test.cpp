// TAVRELO.DLL's version resource, as Windows reads it for the file's
// properties and installers compare it: the project's version, the module's
// own name, its vendor and copyright notice.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the version resource of the TAVRELO.DLL beside the test program and compares its numbers
// and strings with the project's version macros. The test copies the whole resource into one
// buffer, and each later query gives back a pointer into that buffer, so it must stay alive and
// unchanged until the last comparison.
std::wstring LibraryPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // The + 1 keeps the backslash. If there were none, npos + 1 would wrap to 0 and leave the bare
  // file name.
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"TAVRELO.DLL";
}

std::wstring Wide(const char* ascii) {
  return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

TEST(VersionResource, NamesTheModuleTheProjectVersionAndTheCopyright) {
  const std::wstring path = LibraryPath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(
      fixed->dwFileVersionMS,
      static_cast<DWORD>(TAVRELO_VERSION_MAJOR << 16 | TAVRELO_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS,
            static_cast<DWORD>(TAVRELO_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  const struct {
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {L"OriginalFilename", L"TAVRELO.DLL"},
      {L"ProductName", L"TAVRELO"},
      {L"FileVersion", Wide(TAVRELO_VERSION)},
      {L"ProductVersion", Wide(TAVRELO_VERSION)},
      {L"CompanyName", Wide(TAVRELO_COMPANY_NAME)},
      {L"LegalCopyright", Wide(TAVRELO_COPYRIGHT)},
  };
  for (const auto& expected : strings) {
    const std::wstring query =
        std::wstring(L"\\StringFileInfo\\040904B0\\") + expected.name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(),
                               reinterpret_cast<void**>(&value), &length))
        << "no " << std::string(query.begin(), query.end());
    EXPECT_EQ(std::wstring(value), expected.value);
  }
}

}  // namespace
