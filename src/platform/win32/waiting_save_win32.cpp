// The named event through which readers step aside for a waiting save.
#include "platform/win32/waiting_save_win32.h"

#include <cstdint>

namespace tavrelo::platform {
namespace {

// "Local\tavrelo-save-" and 16 hexadecimal digits.
constexpr int kEventNameCapacity = 48;

// The event's name for the file at `path`: a hash of its full path with
// ASCII letters in upper case and '/' as '\', so that the spellings a
// session uses for one file meet (a spelling that differs otherwise, or a
// path past MAX_PATH, only goes without the courtesy). In the session's
// own namespace: processes of one user's session step aside for each
// other. False where no name can be made.
bool EventNameOf(const wchar_t* path, wchar_t (&name)[kEventNameCapacity]) {
  wchar_t full[MAX_PATH + 1];
  const DWORD length = GetFullPathNameW(path, MAX_PATH + 1, full, nullptr);
  if (length == 0 || length > MAX_PATH) return false;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (DWORD i = 0; i < length; ++i) {
    wchar_t unit = full[i];
    if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 32);
    if (unit == L'/') unit = L'\\';
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
  }
  constexpr wchar_t kPrefix[] = L"Local\\tavrelo-save-";
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  int at = 0;
  for (; kPrefix[at] != L'\0'; ++at) name[at] = kPrefix[at];
  for (int shift = 60; shift >= 0; shift -= 4) {
    name[at++] = kDigits[(hash >> shift) & 0xF];
  }
  name[at] = L'\0';
  return true;
}

}  // namespace

WaitingSave::~WaitingSave() {
  if (event_ == nullptr) return;
  const DWORD error = GetLastError();
  SetEvent(event_);  // readers that wait go on at once
  CloseHandle(event_);
  SetLastError(error);
}

void WaitingSave::AskReadersToStepAside() {
  if (asked_) return;
  asked_ = true;
  const DWORD error = GetLastError();
  wchar_t name[kEventNameCapacity];
  // Manual reset, not set: readers wait until the save sets it.
  if (EventNameOf(path_, name)) {
    event_ = CreateEventW(nullptr, TRUE, FALSE, name);
    // Still there from an earlier save, whose readers hold it and have
    // gone on: readers wait again.
    if (event_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      ResetEvent(event_);
    }
  }
  SetLastError(error);
}

void StepAsideForWaitingSave(const wchar_t* path, DWORD budgetMilliseconds) {
  const DWORD error = GetLastError();
  wchar_t name[kEventNameCapacity];
  if (EventNameOf(path, name)) {
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event != nullptr) {
      WaitForSingleObject(event, budgetMilliseconds);
      CloseHandle(event);
    }
  }
  SetLastError(error);
}

}  // namespace tavrelo::platform
