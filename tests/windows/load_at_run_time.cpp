// Loads TAVRELO.DLL at run time and checks its exports, calls and unloading.
#include <windows.h>
// Needs the types of windows.h.
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <set>
#include <string>

#include "support/windows_documented.h"
#include "tavrelo.h"

namespace {

int failures = 0;

void Fail(int line, const std::string& what) {
  std::printf("load_at_run_time.cpp:%d: %s\n", line, what.c_str());
  ++failures;
}

#define CHECK(condition)                                     \
  do {                                                       \
    if (!(condition)) Fail(__LINE__, "failed: " #condition); \
  } while (0)

void CheckResult(int line, const char* what, long actual, long expected) {
  if (actual != expected) {
    Fail(line, std::string(what) + ": got " + std::to_string(actual) +
                   ", expected " + std::to_string(expected));
  }
}
#define CHECK_RESULT(actual, expected) \
  CheckResult(__LINE__, #actual, (actual), (expected))

std::string Narrow(const std::wstring& text) {
  char buffer[TEXT_CAPACITY] = {};
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer,
                      nullptr, nullptr);
  return buffer;
}

// Any exported function, before it is given its real type.
using AnyFunction = void (*)();

template <typename Function>
Function As(AnyFunction function) {
  return reinterpret_cast<Function>(function);
}

AnyFunction Generic(FARPROC function) {
  return reinterpret_cast<AnyFunction>(function);
}

using SetFunction = int32_t(WINAPI*)(const wchar_t*, const char*,
                                     const wchar_t*, const wchar_t*, int32_t,
                                     const wchar_t*);
using GetFunction = int32_t(WINAPI*)(int32_t, wchar_t*, char*, wchar_t*,
                                     wchar_t*, int32_t*, const char*);
using DeleteFunction = int32_t(WINAPI*)(const wchar_t*, const wchar_t*,
                                        const wchar_t*);
using CountFunction = int32_t(WINAPI*)(const wchar_t*, int32_t, const wchar_t*);
using RemoveFunction = int32_t(WINAPI*)(const wchar_t*);

struct ExportedFunction {
  const char* name;
  WORD ordinal;
  uint32_t argumentCount;  // every argument is one 32-bit stack slot on x86
};

constexpr ExportedFunction kSet = {"BdcSetOvPrinter", 1, 6};
constexpr ExportedFunction kGet = {"BdcGetOvPrinter", 2, 7};
constexpr ExportedFunction kDelete = {"BdcDeleteOvPrinter", 3, 3};
constexpr ExportedFunction kCount = {"BdcGetOvPrinterNum", 4, 3};
constexpr ExportedFunction kRemove = {"BdcDeleteOvRTQFile", 5, 1};

struct Exports {
  AnyFunction set = nullptr;
  AnyFunction get = nullptr;
  AnyFunction remove_entries = nullptr;
  AnyFunction count = nullptr;
  AnyFunction remove_file = nullptr;
};

// Finds a function by name and by ordinal; both must give the same address
// inside the module's image.
AnyFunction Resolve(HMODULE module, const ExportedFunction& function) {
  const AnyFunction by_name = Generic(GetProcAddress(module, function.name));
  const AnyFunction by_ordinal =
      Generic(GetProcAddress(module, MAKEINTRESOURCEA(function.ordinal)));
  if (by_name == nullptr) {
    Fail(__LINE__, std::string("no export named ") + function.name);
  }
  if (by_ordinal == nullptr) {
    Fail(__LINE__, std::string("no export at the ordinal of ") + function.name);
  }
  if (by_name != by_ordinal) {
    Fail(__LINE__, std::string(function.name) +
                       ": the name and the ordinal give different addresses");
  }
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto address = reinterpret_cast<uintptr_t>(by_name);
  const auto start = reinterpret_cast<uintptr_t>(base);
  if (address < start || address >= start + nt->OptionalHeader.SizeOfImage) {
    Fail(__LINE__, std::string(function.name) + " lies outside TAVRELO.DLL");
  }
  return by_name;
}

Exports ResolveAll(HMODULE module) {
  Exports exports;
  exports.set = Resolve(module, kSet);
  exports.get = Resolve(module, kGet);
  exports.remove_entries = Resolve(module, kDelete);
  exports.count = Resolve(module, kCount);
  exports.remove_file = Resolve(module, kRemove);
  return exports;
}

// Calls through pointers of the declared WINAPI types, as an application
// that loads the library itself does.
class TypedCaller {
 public:
  explicit TypedCaller(const Exports& exports) : exports_(exports) {}
  int32_t Set(const wchar_t* name, const char* bytes, const wchar_t* extra,
              const wchar_t* group, int32_t shared, const wchar_t* directory) {
    return As<SetFunction>(exports_.set)(name, bytes, extra, group, shared,
                                         directory);
  }
  int32_t Get(int32_t index, wchar_t* name, char* bytes, wchar_t* extra,
              wchar_t* group, int32_t* shared, const char* directory) {
    return As<GetFunction>(exports_.get)(index, name, bytes, extra, group,
                                         shared, directory);
  }
  int32_t Delete(const wchar_t* name, const wchar_t* group,
                 const wchar_t* directory) {
    return As<DeleteFunction>(exports_.remove_entries)(name, group, directory);
  }
  int32_t Count(const wchar_t* group, int32_t shared,
                const wchar_t* directory) {
    return As<CountFunction>(exports_.count)(group, shared, directory);
  }
  int32_t Remove(const wchar_t* directory) {
    return As<RemoveFunction>(exports_.remove_file)(directory);
  }

 private:
  Exports exports_;
};

#if defined(__i386__)
// Pushes `count` 32-bit arguments (the last one first, as WINAPI callers
// do), calls `function` and stores in *bytesLeft how many bytes of
// arguments are still on the stack after it returned: 0 for a callee that
// removes exactly its arguments. A typed call cannot show this, because the
// compiler restores the stack pointer from the frame pointer. The stack is
// `misalignment` bytes below a 16-byte boundary at the call (Windows
// promises x86 callers only 4-byte alignment), and the thunk restores its
// own stack pointer whatever the callee did.
extern "C" int32_t CallMeasuringStack(AnyFunction function,
                                      const uint32_t* arguments, uint32_t count,
                                      int32_t* bytesLeft,
                                      uint32_t misalignment);
asm(R"(
  .text
  .p2align 4
  .globl _CallMeasuringStack
  .def _CallMeasuringStack; .scl 2; .type 32; .endef
_CallMeasuringStack:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
  leal 0(,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  subl 24(%ebp), %esp
  addl %eax, %esp
  movl %esp, %ebx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %ebx, %ecx
  subl %esp, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %edi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

template <typename T>
uint32_t Slot(T* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
uint32_t Slot(int32_t value) { return static_cast<uint32_t>(value); }

// Calls the exports through the thunk and fails on every call that leaves
// the stack pointer elsewhere than where the caller had it.
class MeasuringCaller {
 public:
  MeasuringCaller(const Exports& exports, uint32_t misalignment)
      : exports_(exports), misalignment_(misalignment) {}
  int32_t Set(const wchar_t* name, const char* bytes, const wchar_t* extra,
              const wchar_t* group, int32_t shared, const wchar_t* directory) {
    const uint32_t arguments[] = {Slot(name),  Slot(bytes),  Slot(extra),
                                  Slot(group), Slot(shared), Slot(directory)};
    return Call(exports_.set, kSet, arguments);
  }
  int32_t Get(int32_t index, wchar_t* name, char* bytes, wchar_t* extra,
              wchar_t* group, int32_t* shared, const char* directory) {
    const uint32_t arguments[] = {Slot(index),    Slot(name),  Slot(bytes),
                                  Slot(extra),    Slot(group), Slot(shared),
                                  Slot(directory)};
    return Call(exports_.get, kGet, arguments);
  }
  int32_t Delete(const wchar_t* name, const wchar_t* group,
                 const wchar_t* directory) {
    const uint32_t arguments[] = {Slot(name), Slot(group), Slot(directory)};
    return Call(exports_.remove_entries, kDelete, arguments);
  }
  int32_t Count(const wchar_t* group, int32_t shared,
                const wchar_t* directory) {
    const uint32_t arguments[] = {Slot(group), Slot(shared), Slot(directory)};
    return Call(exports_.count, kCount, arguments);
  }
  int32_t Remove(const wchar_t* directory) {
    const uint32_t arguments[] = {Slot(directory)};
    return Call(exports_.remove_file, kRemove, arguments);
  }

 private:
  template <size_t N>
  int32_t Call(AnyFunction function, const ExportedFunction& which,
               const uint32_t (&arguments)[N]) {
    static_assert(N > 0);
    if (N != which.argumentCount) Fail(__LINE__, "argument count mismatch");
    int32_t left = -1;
    const int32_t result =
        CallMeasuringStack(function, arguments, N, &left, misalignment_);
    if (left != 0) {
      Fail(__LINE__, std::string(which.name) + " left " + std::to_string(left) +
                         " bytes of arguments on the stack");
    }
    return result;
  }

  Exports exports_;
  uint32_t misalignment_;
};

int32_t __attribute__((noinline)) __cdecl SumCdecl(int32_t a, int32_t b,
                                                   int32_t c) {
  return a + b + c;
}
int32_t __attribute__((noinline)) __stdcall SumStdcall(int32_t a, int32_t b,
                                                       int32_t c) {
  return a + b + c;
}

// The thunk itself must see a wrong convention, or its zeros prove nothing.
void CheckThunkSeesConventions() {
  const uint32_t three[] = {1, 20, 300};
  const uint32_t four[] = {1, 20, 300, 4000};
  int32_t left = -1;
  CHECK_RESULT(CallMeasuringStack(reinterpret_cast<AnyFunction>(&SumStdcall),
                                  three, 3, &left, 0),
               321);
  CHECK_RESULT(left, 0);
  left = -1;
  CHECK_RESULT(CallMeasuringStack(reinterpret_cast<AnyFunction>(&SumCdecl),
                                  three, 3, &left, 4),
               321);
  CHECK_RESULT(left, 12);  // a __cdecl callee leaves its three arguments
  left = -1;
  CHECK_RESULT(CallMeasuringStack(reinterpret_cast<AnyFunction>(&SumStdcall),
                                  four, 4, &left, 8),
               321);
  CHECK_RESULT(left, 4);  // one argument more than the callee removes
}
#endif  // __i386__

// A fresh directory under the user's temporary folder.
std::wstring MakeScratchDirectory() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring directory = std::wstring(temp, length) +
                                   L"tavrelo-load-" +
                                   std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(directory.c_str(), nullptr)) return directory;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct Fetched {
  int32_t result = 0;
  std::wstring name, extra, group;
  std::string bytes;
  int32_t shared = 0;
};

template <typename Caller>
Fetched Fetch(Caller& caller, int32_t index, const wchar_t* group,
              int32_t shared, const std::string& directory) {
  wchar_t name[TEXT_CAPACITY], extra[TEXT_CAPACITY], key[TEXT_CAPACITY] = {};
  char bytes[TEXT_CAPACITY];
  // Recognisable contents show whether a buffer was written.
  std::wmemset(name, L'#', TEXT_CAPACITY);
  std::wmemset(extra, L'#', TEXT_CAPACITY);
  std::memset(bytes, '#', TEXT_CAPACITY);
  name[TEXT_CAPACITY - 1] = extra[TEXT_CAPACITY - 1] = 0;
  bytes[TEXT_CAPACITY - 1] = 0;
  std::wcscpy(key, group);
  Fetched fetched;
  fetched.shared = shared;
  fetched.result = caller.Get(index, name, bytes, extra, key, &fetched.shared,
                              directory.c_str());
  fetched.name = name;
  fetched.extra = extra;
  fetched.group = key;
  fetched.bytes = bytes;
  return fetched;
}

// For messages: the text with every non-ASCII unit shown as '?'.
std::string Ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void CheckText(int line, const char* what, const std::wstring& actual,
               const std::wstring& expected) {
  if (actual != expected) {
    Fail(line, std::string(what) + ": got '" + Ascii(actual) + "', expected '" +
                   Ascii(expected) + "'");
  }
}

// Add, count, fetch, delete and remove in one directory, checking every
// result; the file is gone again at the end.
template <typename Caller>
void RunScenario(Caller& caller, const char* label) {
  std::printf("scenario: %s\n", label);
  const std::wstring directory = MakeScratchDirectory();
  if (directory.empty()) {
    Fail(__LINE__, "cannot create a scratch directory");
    return;
  }
  const std::string narrow = Narrow(directory);
  const std::wstring file = directory + L"\\mlovrtq.dat";
  const wchar_t* dir = directory.c_str();

  CHECK_RESULT(caller.Count(L"K1", 0, dir), RESULT_NO_FILE);
  CHECK_RESULT(caller.Set(L"Alpha", "alpha \xE9", L"first", L"K1", 0, dir),
               RESULT_OK);
  CHECK(FileExists(file));
  CHECK_RESULT(caller.Set(L"Beta", "beta", L"second", L"K2", 1, dir),
               RESULT_OK);
  CHECK_RESULT(caller.Set(L"Gamma", "gamma", L"third", L"K1", 0, dir),
               RESULT_OK);

  CHECK_RESULT(caller.Count(L"K1", 0, dir), 2);
  CHECK_RESULT(caller.Count(L"K1", 1, dir), 3);
  CHECK_RESULT(caller.Count(L"K2", 0, dir), 1);
  CHECK_RESULT(caller.Count(L"k1", 0, dir), 0);

  Fetched third = Fetch(caller, 1, L"K1", 0, narrow);
  CHECK_RESULT(third.result, 2);
  CheckText(__LINE__, "name", third.name, L"Gamma");
  CheckText(__LINE__, "extra text", third.extra, L"third");
  CheckText(__LINE__, "group key", third.group, L"K1");
  CHECK(third.bytes == "gamma");
  CHECK_RESULT(third.shared, 0);

  // In shared mode the shared entry of another group is the second match,
  // and its group key and flag come back through the in/out arguments.
  Fetched shared = Fetch(caller, 1, L"K1", 1, narrow);
  CHECK_RESULT(shared.result, 2);
  CheckText(__LINE__, "name", shared.name, L"Beta");
  CheckText(__LINE__, "group key", shared.group, L"K2");
  CHECK(shared.bytes == "beta");
  CHECK_RESULT(shared.shared, 1);

  Fetched first = Fetch(caller, 0, L"K1", 0, narrow);
  CHECK_RESULT(first.result, 1);
  CHECK(first.bytes == "alpha \xE9");  // stored byte for byte

  Fetched outside = Fetch(caller, 3, L"K1", 1, narrow);
  CHECK_RESULT(outside.result, RESULT_BAD_INDEX);
  CHECK(outside.name == std::wstring(TEXT_CAPACITY - 1, L'#'));
  CHECK_RESULT(outside.shared, 1);

  CHECK_RESULT(caller.Delete(L"Alpha", L"K1", dir), 1);
  CHECK_RESULT(caller.Delete(L"Alpha", L"K1", dir), 0);
  CHECK_RESULT(caller.Delete(L"Beta", L"K1", dir), 0);
  CHECK_RESULT(caller.Count(L"K1", 0, dir), 1);
  CheckText(__LINE__, "first name after deletion",
            Fetch(caller, 0, L"K1", 0, narrow).name, L"Gamma");

  CHECK_RESULT(caller.Remove(dir), RESULT_OK);
  CHECK(!FileExists(file));
  CHECK(FileExists(directory));
  CHECK_RESULT(caller.Remove(dir), RESULT_NO_FILE);
  CHECK_RESULT(caller.Count(L"K1", 0, dir), RESULT_NO_FILE);
  // The writer lock's file stays, hidden, for the next writer.
  const std::wstring lockFile = directory + L"\\mlovrtq.lck";
  const DWORD lockAttributes = GetFileAttributesW(lockFile.c_str());
  CHECK(lockAttributes != INVALID_FILE_ATTRIBUTES &&
        (lockAttributes & FILE_ATTRIBUTE_HIDDEN) != 0);

  DeleteFileW(file.c_str());
  DeleteFileW(lockFile.c_str());
  CHECK(RemoveDirectoryW(dir));
}

// The lower-case names of the modules loaded in this process.
std::set<std::wstring> LoadedModules() {
  std::set<std::wstring> modules;
  HANDLE snapshot =
      CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) {
    Fail(__LINE__, "cannot list the loaded modules");
    return modules;
  }
  MODULEENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more;
       more = Module32NextW(snapshot, &entry)) {
    std::wstring name = entry.szModule;
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    modules.insert(name);
  }
  CloseHandle(snapshot);
  return modules;
}

std::wstring ProgramDirectory() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L"\\/") + 1);
}

}  // namespace

int main() {
#if defined(__i386__)
  CheckThunkSeesConventions();
#endif

  // The program does not link the library: nothing has loaded it yet.
  CHECK(GetModuleHandleW(L"TAVRELO.DLL") == nullptr);
  const std::set<std::wstring> before = LoadedModules();

  const std::wstring path = ProgramDirectory() + L"TAVRELO.DLL";
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    std::printf("LoadLibraryW failed: error %lu\n", GetLastError());
    return 1;
  }
  CHECK(GetModuleHandleW(L"TAVRELO.DLL") == module);

  // Everything the DLL imports is already loaded by this program (KERNEL32
  // and msvcrt): loading it adds itself and no other module.
  std::set<std::wstring> added;
  for (const std::wstring& name : LoadedModules()) {
    if (!before.count(name)) added.insert(name);
  }
  CHECK(added == std::set<std::wstring>{L"tavrelo.dll"});
  for (const std::wstring& name : added) {
    std::printf("loaded with it: %s\n", Ascii(name).c_str());
  }
  // Under the tests' Windows profiles, the DLL's own calls behave as
  // Windows documents them too.
  if (tavrelo::testing::ActiveWindowsProfiles() != 0) {
    CHECK(tavrelo::testing::ApplyWindowsProfilesTo(module));
  }

  const Exports exports = ResolveAll(module);
  // Nothing beyond the five: no sixth ordinal, no decorated alias.
  CHECK(GetProcAddress(module, MAKEINTRESOURCEA(6)) == nullptr);
  CHECK(GetProcAddress(module, "BdcSetOvPrinter@24") == nullptr);
  CHECK(GetProcAddress(module, "_BdcSetOvPrinter@24") == nullptr);
  CHECK(GetProcAddress(module, "DllMain") == nullptr);

  if (failures == 0) {
    TypedCaller typed(exports);
    RunScenario(typed, "typed WINAPI pointers");
#if defined(__i386__)
    // Also from a stack only 4-byte aligned, as callers built by other
    // compilers may leave it: code that keeps SSE values on the stack must
    // realign it first.
    for (const uint32_t misalignment : {0u, 4u, 8u, 12u}) {
      MeasuringCaller measuring(exports, misalignment);
      const std::string scenario = "stack-measuring thunk, stack " +
                                   std::to_string(misalignment) +
                                   " bytes off 16-byte alignment";
      RunScenario(measuring, scenario.c_str());
    }
#endif
  }

  CHECK(FreeLibrary(module));
  CHECK(GetModuleHandleW(L"TAVRELO.DLL") == nullptr);
  CHECK(LoadedModules() == before);

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
