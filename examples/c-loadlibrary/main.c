/* A C program that loads TAVRELO at run time, with LoadLibrary and
 * GetProcAddress on Windows (dlopen and dlsym elsewhere), and calls it
 * through function pointers of the right calling convention. */
#include <stdio.h>
#include <string.h>

#include "tavrelo.h"

#ifdef _WIN32
#include <windows.h>
#define TEXT16(text) L##text
#else
#include <dlfcn.h>
#define TEXT16(text) u##text
#endif

/* TAVRELO_CALL is __stdcall on Windows: a pointer without it would leave
 * the stack unbalanced on 32-bit Windows. */
typedef int32_t(TAVRELO_CALL* SetOvPrinterFunction)(
    const tavrelo_char16* name, const char* byteText,
    const tavrelo_char16* extraText, const tavrelo_char16* groupKey,
    int32_t shared, const tavrelo_char16* directory);
typedef int32_t(TAVRELO_CALL* GetOvPrinterNumFunction)(
    const tavrelo_char16* groupKey, int32_t includeShared,
    const tavrelo_char16* directory);
typedef int32_t(TAVRELO_CALL* DeleteOvRTQFileFunction)(
    const tavrelo_char16* directory);

typedef void (*AnyFunction)(void);

static AnyFunction Find(void* library, const char* name) {
  AnyFunction function = NULL;
#ifdef _WIN32
  /* The exports have undecorated names, also for 32-bit __stdcall. */
  function = (AnyFunction)GetProcAddress((HMODULE)library, name);
#else
  /* ISO C has no cast from an object pointer to a function pointer. */
  void* address = dlsym(library, name);
  memcpy(&function, &address, sizeof function);
#endif
  if (function == NULL) fprintf(stderr, "no export %s\n", name);
  return function;
}

int main(int argc, char** argv) {
  static const tavrelo_char16 directory[] = TEXT16(".");
  SetOvPrinterFunction setOvPrinter;
  GetOvPrinterNumFunction getOvPrinterNum;
  DeleteOvRTQFileFunction deleteOvRTQFile;
  int32_t count;
#ifdef _WIN32
  /* Found beside the program, where Windows looks first. */
  void* library = (void*)LoadLibraryW(L"TAVRELO.DLL");
  (void)argc;
  (void)argv;
#else
  /* The soname, which every 1.x installs; libtavrelo.so is only there for
   * linking. */
  void* library = dlopen(argc > 1 ? argv[1] : "libtavrelo.so.1", RTLD_NOW);
#endif
  if (library == NULL) {
    fprintf(stderr, "cannot load the TAVRELO library\n");
    return 1;
  }
  setOvPrinter = (SetOvPrinterFunction)Find(library, "BdcSetOvPrinter");
  getOvPrinterNum =
      (GetOvPrinterNumFunction)Find(library, "BdcGetOvPrinterNum");
  deleteOvRTQFile =
      (DeleteOvRTQFileFunction)Find(library, "BdcDeleteOvRTQFile");
  if (!setOvPrinter || !getOvPrinterNum || !deleteOvRTQFile) return 1;

  deleteOvRTQFile(directory); /* start afresh */
  if (setOvPrinter(TEXT16("Label printer"), "ZPL", TEXT16(""),
                   TEXT16("dispatch"), 0, directory) != RESULT_OK) {
    fprintf(stderr, "BdcSetOvPrinter failed\n");
    return 1;
  }
  count = getOvPrinterNum(TEXT16("dispatch"), 0, directory);
  printf("%d entry in group dispatch\n", (int)count);
  if (deleteOvRTQFile(directory) != RESULT_OK) return 1;
#ifdef _WIN32
  FreeLibrary((HMODULE)library);
#else
  dlclose(library);
#endif
  return count == 1 ? 0 : 1;
}
