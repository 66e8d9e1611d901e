/* A client of a release archive: adds two entries to the entry file of the
 * current directory, one shared, counts them both ways, deletes one and
 * removes the file. Prints one line; exits 0 only if every result is right. */
#include <stdio.h>

#include "tavrelo.h"

#ifdef _WIN32
#define TEXT16(text) L##text
#else
#define TEXT16(text) u##text
#endif

static int failures = 0;

static void expect(const char* what, int32_t result, int32_t expected) {
  if (result != expected) {
    fprintf(stderr, "%s returned %d, expected %d\n", what, (int)result,
            (int)expected);
    ++failures;
  }
}

int main(void) {
  static const tavrelo_char16 here[] = TEXT16(".");
  expect("BdcSetOvPrinter",
         BdcSetOvPrinter(TEXT16("front"), "HP", TEXT16(""), TEXT16("office"), 0,
                         here),
         RESULT_OK);
  expect("BdcSetOvPrinter (shared)",
         BdcSetOvPrinter(TEXT16("plotter"), "A0", TEXT16(""), TEXT16("drawing"),
                         1, here),
         RESULT_OK);
  expect("BdcGetOvPrinterNum", BdcGetOvPrinterNum(TEXT16("office"), 0, here),
         1);
  expect("BdcGetOvPrinterNum (shared mode)",
         BdcGetOvPrinterNum(TEXT16("office"), 1, here), 2);
  expect("BdcDeleteOvPrinter",
         BdcDeleteOvPrinter(TEXT16("front"), TEXT16("office"), here), 1);
  expect("BdcDeleteOvRTQFile", BdcDeleteOvRTQFile(here), RESULT_OK);
  if (failures == 0) {
    printf("archive consumer: all calls as expected\n");
  }
  return failures == 0 ? 0 : 1;
}
