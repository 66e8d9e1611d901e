// A host that has the shared MinGW unwinder (libgcc_s_dw2-1.dll) loaded
// before it loads TAVRELO.DLL, as any 32-bit component built with MinGW
// brings it: an allocation failure inside the DLL must still come back as
// RESULT_OUT_OF_MEMORY, with the host alive.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

// The folder of this program, with a trailing backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

using SetFunction = int32_t(TAVRELO_CALL*)(const tavrelo_char16*, const char*,
                                           const tavrelo_char16*,
                                           const tavrelo_char16*, int32_t,
                                           const tavrelo_char16*);

TEST(ForeignUnwinder, OutOfMemoryIsAResultWithLibgccLoadedFirst) {
  const HMODULE libgcc =
      LoadLibraryExW((ProgramFolder() + L"foreign\\libgcc_s_dw2-1.dll").c_str(),
                     nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(libgcc, nullptr) << "error " << GetLastError();
  const HMODULE library =
      LoadLibraryW((ProgramFolder() + L"TAVRELO.DLL").c_str());
  ASSERT_NE(library, nullptr) << "error " << GetLastError();
  const auto set = reinterpret_cast<SetFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "BdcSetOvPrinter")));
  ASSERT_NE(set, nullptr);

  // A sparse entry file of 3 GB: adding reads the file whole, and no 32-bit
  // process has room for it.
  const ScratchDirectory scratch;
  const HANDLE file =
      CreateFileA(scratch.EntryFilePath().c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  size.QuadPart = 3LL << 30;
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);

  const std::u16string directory = scratch.Wide();
  const auto* units = reinterpret_cast<const tavrelo_char16*>(u"n");
  EXPECT_EQ(set(units, "b", units, units, 0,
                reinterpret_cast<const tavrelo_char16*>(directory.c_str())),
            RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  FreeLibrary(library);
  FreeLibrary(libgcc);
}

}  // namespace
}  // namespace tavrelo::testing
