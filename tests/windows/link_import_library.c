/* A C client that links TAVRELO's import library and calls the header. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "tavrelo.h"

static int failures = 0;

/* A mismatch is printed and counted but doesn't stop the run, so one run reports every failed
   check and main turns the count into the exit status. */
static void CheckResult(int line, const char* what, long actual,
                        long expected) {
  if (actual != expected) {
    printf("link_import_library.c:%d: %s: got %ld, expected %ld\n", line, what,
           actual, expected);
    ++failures;
  }
}
/* The casts to long match the %ld in the message, whatever integer type the checked call returns. */
#define CHECK_RESULT(actual, expected) \
  CheckResult(__LINE__, #actual, (long)(actual), (long)(expected))
#define CHECK(condition) CHECK_RESULT((condition) ? 1 : 0, 1)

/* Appends the decimal digits of value to text (which has room). */
static void AppendNumber(wchar_t* text, unsigned long value) {
  /* An unsigned long is 32 bits on Windows, so at most 10 digits. They come out lowest first (407
     gives 7, 0, 4) and are copied back in reverse; the do loop makes 0 give one digit. */
  wchar_t digits[16];
  int count = 0;
  size_t end = wcslen(text);
  do {
    digits[count++] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text[end++] = digits[--count];
  text[end] = 0;
}

/* Creates a fresh directory under the temporary folder; 0 on failure. */
static int MakeScratchDirectory(wchar_t* directory) {
  unsigned long attempt;
  DWORD length = GetTempPathW(MAX_PATH, directory);
  /* The 40 units cover the longest suffix: 13 for the prefix, 10 for the process id, 1 for the
     dash, 3 for the attempt and the terminator. A path too long for the buffer returns the size
     needed, which fails here too. */
  if (length == 0 || length + 40 > MAX_PATH) return 0;
  for (attempt = 0; attempt < 1000; ++attempt) {
    /* Cuts off the suffix of the previous attempt. */
    directory[length] = 0;
    wcscat(directory, L"tavrelo-link-");
    AppendNumber(directory, GetCurrentProcessId());
    wcscat(directory, L"-");
    AppendNumber(directory, attempt);
    if (CreateDirectoryW(directory, NULL)) return 1;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
  return 0;
}

int main(void) {
  wchar_t directory[MAX_PATH];
  char narrow[TEXT_CAPACITY] = {0};
  wchar_t name[TEXT_CAPACITY], extra[TEXT_CAPACITY], key[TEXT_CAPACITY];
  char bytes[TEXT_CAPACITY];
  int32_t shared = 0;

  if (!MakeScratchDirectory(directory)) {
    printf("cannot create a scratch directory\n");
    return 1;
  }
  WideCharToMultiByte(CP_ACP, 0, directory, -1, narrow, sizeof narrow, NULL,
                      NULL);

  /* Every function once through the linked imports, with argument values
   * that would be misread if the caller and the callee disagreed about the
   * stack. */
  CHECK_RESULT(BdcGetOvPrinterNum(L"Group", 0, directory), RESULT_NO_FILE);
  CHECK_RESULT(
      BdcSetOvPrinter(L"Laser", "bytes", L"extra", L"Group", 0, directory),
      RESULT_OK);
  CHECK_RESULT(
      BdcSetOvPrinter(L"Shared", "other", L"more", L"Elsewhere", 1, directory),
      RESULT_OK);
  CHECK_RESULT(BdcGetOvPrinterNum(L"Group", 0, directory), 1);
  CHECK_RESULT(BdcGetOvPrinterNum(L"Group", 1, directory), 2);

  wcscpy(key, L"Group");
  shared = 1;
  CHECK_RESULT(BdcGetOvPrinter(1, name, bytes, extra, key, &shared, narrow), 2);
  CHECK(wcscmp(name, L"Shared") == 0);
  CHECK(strcmp(bytes, "other") == 0);
  CHECK(wcscmp(extra, L"more") == 0);
  CHECK(wcscmp(key, L"Elsewhere") == 0);
  CHECK_RESULT(shared, 1);

  CHECK_RESULT(BdcDeleteOvPrinter(L"Laser", L"Group", directory), 1);
  CHECK_RESULT(BdcGetOvPrinterNum(L"Group", 0, directory), 0);
  CHECK_RESULT(BdcDeleteOvRTQFile(directory), RESULT_OK);
  CHECK_RESULT(BdcDeleteOvRTQFile(directory), RESULT_NO_FILE);
  /* The writer lock's file stays, hidden, for the next writer. */
  wcscat(directory, L"\\mlovrtq.lck");
  CHECK(GetFileAttributesW(directory) != INVALID_FILE_ATTRIBUTES &&
        (GetFileAttributesW(directory) & FILE_ATTRIBUTE_HIDDEN) != 0);
  CHECK(DeleteFileW(directory));
  directory[wcslen(directory) - wcslen(L"\\mlovrtq.lck")] = 0;
  CHECK(RemoveDirectoryW(directory));

  printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
