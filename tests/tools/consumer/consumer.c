/* A consumer of an installed TAVRELO: adds an entry to the entry file of the
 * current directory and counts it back. */
#include <stdio.h>

#include "tavrelo.h"

#ifdef _WIN32
#define TEXT16(text) L##text
#else
#define TEXT16(text) u##text
#endif

int main(void) {
  static const tavrelo_char16 directory[] = TEXT16(".");
  int32_t result = BdcSetOvPrinter(TEXT16("consumer"), "bytes", TEXT16(""),
                                   TEXT16("G"), 0, directory);
  if (result != RESULT_OK) {
    fprintf(stderr, "BdcSetOvPrinter returned %d\n", (int)result);
    return 1;
  }
  result = BdcGetOvPrinterNum(TEXT16("G"), 0, directory);
  printf("consumer: %d entry in group G\n", (int)result);
  return result == 1 ? 0 : 1;
}
