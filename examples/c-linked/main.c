/* A C program that links TAVRELO's import library (libtavrelo.so natively):
 * adds two entries to the entry file of the current directory, counts and
 * fetches them, deletes one and removes the file. */
#include <stdio.h>

#include "tavrelo.h"

/* UTF-16 literals: wchar_t on Windows, char16_t elsewhere. */
#ifdef _WIN32
#define TEXT16(text) L##text
#else
#define TEXT16(text) u##text
#endif

static void CopyText16(tavrelo_char16* target, const tavrelo_char16* source) {
  while ((*target++ = *source++) != 0) {
  }
}

/* ASCII as it is, anything else as '?': enough for this example's texts. */
static void PrintText16(const tavrelo_char16* text) {
  for (; *text != 0; ++text) putchar(*text < 0x80 ? (char)*text : '?');
}

static int Failed(const char* call, int32_t result) {
  fprintf(stderr, "%s returned %d\n", call, (int)result);
  return 1;
}

int main(void) {
  static const tavrelo_char16 directory[] = TEXT16(".");
  static const tavrelo_char16 office[] = TEXT16("office");
  tavrelo_char16 name[TEXT_CAPACITY];
  char byteText[TEXT_CAPACITY];
  tavrelo_char16 extraText[TEXT_CAPACITY];
  tavrelo_char16 groupKey[TEXT_CAPACITY];
  int32_t result;
  int32_t count;
  int32_t index;

  BdcDeleteOvRTQFile(directory); /* start afresh: -1 when there is no file */

  result = BdcSetOvPrinter(TEXT16("Office laser"), "PCL6", TEXT16("2nd floor"),
                           office, 0, directory);
  if (result != RESULT_OK) return Failed("BdcSetOvPrinter", result);
  result = BdcSetOvPrinter(TEXT16("Shared plotter"), "HPGL", TEXT16(""),
                           TEXT16("drawing"), 1, directory);
  if (result != RESULT_OK) return Failed("BdcSetOvPrinter", result);

  /* Shared mode: the office's entries and every shared one. */
  count = BdcGetOvPrinterNum(office, 1, directory);
  if (count != 2) return Failed("BdcGetOvPrinterNum", count);

  for (index = 0; index < count; ++index) {
    /* Each fetch overwrites the query's group key and flag with the found
     * entry's, so both are set again before every call. */
    int32_t shared = 1;
    CopyText16(groupKey, office);
    result = BdcGetOvPrinter(index, name, byteText, extraText, groupKey,
                             &shared, ".");
    if (result != index + 1) return Failed("BdcGetOvPrinter", result);
    printf("%d: ", (int)index);
    PrintText16(name);
    printf(" [%s] group ", byteText);
    PrintText16(groupKey);
    printf("%s\n", shared == 1 ? " (shared)" : "");
  }

  result = BdcDeleteOvPrinter(TEXT16("Office laser"), office, directory);
  if (result != 1) return Failed("BdcDeleteOvPrinter", result);
  result = BdcDeleteOvRTQFile(directory);
  if (result != RESULT_OK) return Failed("BdcDeleteOvRTQFile", result);
  printf("done\n");
  return 0;
}
