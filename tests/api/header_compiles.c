/* A C11 client of the public header: every function is declared, links and
 * answers a call that needs no entry file. */
#include <stdio.h>

#include "tavrelo.h"

static int failures = 0;

static void Expect(const char* call, int32_t result, int32_t expected) {
  if (result != expected) {
    fprintf(stderr, "%s returned %ld, expected %ld\n", call, (long)result,
            (long)expected);
    ++failures;
  }
}

int main(void) {
  static const tavrelo_char16 empty[1] = {0};
  static const tavrelo_char16 key[3] = {'K', '1', 0};
  tavrelo_char16 name[TEXT_CAPACITY] = {0};
  char byteText[TEXT_CAPACITY] = {0};
  tavrelo_char16 extraText[TEXT_CAPACITY] = {0};
  tavrelo_char16 groupKey[TEXT_CAPACITY] = {'K', '1', 0};
  int32_t includeShared = 0;

  /* An empty directory names no entry file. */
  Expect("BdcSetOvPrinter", BdcSetOvPrinter(key, "b", key, key, 0, empty),
         RESULT_NO_FILE);
  Expect("BdcGetOvPrinter",
         BdcGetOvPrinter(0, name, byteText, extraText, groupKey, &includeShared,
                         ""),
         RESULT_NO_FILE);
  Expect("BdcDeleteOvPrinter", BdcDeleteOvPrinter(key, key, empty),
         RESULT_NO_FILE);
  Expect("BdcGetOvPrinterNum", BdcGetOvPrinterNum(key, 0, empty),
         RESULT_NO_FILE);
  Expect("BdcDeleteOvRTQFile", BdcDeleteOvRTQFile(empty), RESULT_NO_FILE);
  Expect("BdcDeleteOvRTQFile(NULL)", BdcDeleteOvRTQFile(NULL),
         RESULT_BAD_ARGUMENT);
  return failures == 0 ? 0 : 1;
}
