/* TAVRELO: a persistent list of printer entries, kept in the file
 * mlovrtq.dat inside a directory that the caller names on every call.
 *
 * Every function returns a 32-bit integer: zero or more on success (a count
 * or a position for some), a negative RESULT_ code on failure. Texts are
 * zero-terminated; every output buffer must hold TEXT_CAPACITY units
 * including the terminating zero.
 *
 * Any calls may overlap, from any thread, process or machine. The changing
 * calls (BdcSetOvPrinter, BdcDeleteOvPrinter, BdcDeleteOvRTQFile) run one at
 * a time on a directory: each waits for the others, up to about 5 seconds
 * (TAVRELO_WRITER_WAIT_MS), then gives up with RESULT_WRITE_FAILED
 * (BdcDeleteOvRTQFile: RESULT_NO_FILE) and the file as it was. The reading
 * calls take no lock and wait for no other call or program: they open the
 * file, read it and close it, and see it before or after a change, never a
 * part of it. On Windows alone, they wait up to 50 ms in all: while a save
 * whose rename readers hold up asks readers of the same session to step
 * aside, and while an open is refused by another handle's sharing or lock,
 * or by a file marked for deletion (the moment a save's commit holds the new
 * file); past that, and at once on a real denial of access, they return
 * RESULT_NO_FILE. */
#ifndef TAVRELO_H
#define TAVRELO_H

#include <stddef.h> /* wchar_t in C */
#include <stdint.h>

#if defined(TAVRELO_BUILDING_LIBRARY) && defined(TAVRELO_STATIC)
#  error "TAVRELO_BUILDING_LIBRARY and TAVRELO_STATIC contradict each other"
#endif

#if defined(_WIN32)
#  define TAVRELO_CALL __stdcall
#  if defined(TAVRELO_BUILDING_LIBRARY) || defined(TAVRELO_STATIC)
/* The module-definition file names the exports. */
#    define TAVRELO_API
#  else
#    define TAVRELO_API __declspec(dllimport)
#  endif
/* UTF-16 text: wchar_t is 16 bits wide on Windows. */
typedef wchar_t tavrelo_char16;
#else
#  define TAVRELO_CALL
#  define TAVRELO_API __attribute__((visibility("default")))
#  if !defined(__cplusplus)
#    include <uchar.h>
#  endif
typedef char16_t tavrelo_char16;
#endif

/* Units in every text field and buffer, including the terminating zero. */
#define TEXT_CAPACITY 260

/* How long a changing call waits for another one on the same directory, in
 * milliseconds. */
#define TAVRELO_WRITER_WAIT_MS 5000

#define RESULT_OK 0             /* success (or a count, or a position) */
#define RESULT_NO_FILE (-1)     /* no path, or no readable entry file */
#define RESULT_BAD_FILE (-2)    /* the entry file ends inside an entry */
#define RESULT_WRITE_FAILED (-3) /* the entry file could not be replaced */
#define RESULT_BAD_INDEX (-4)   /* the position lies outside the matches */
#define RESULT_BAD_ARGUMENT (-5) /* a null pointer, or a text that cannot be
                                    stored as it is */
#define RESULT_OUT_OF_MEMORY (-6) /* memory ran out during the call */

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1. Appends an entry, creating the entry file if it is missing.
 * Each UTF-16 text holds at most TEXT_CAPACITY - 1 units and its UTF-8 form
 * at most TEXT_CAPACITY - 1 bytes; byteText (stored byte for byte) at most
 * TEXT_CAPACITY - 1 bytes; no text may hold a line feed or 0x1A. shared: 1
 * marks a shared entry. Returns RESULT_OK or a failure code. */
TAVRELO_API int32_t TAVRELO_CALL BdcSetOvPrinter(
    const tavrelo_char16* name, const char* byteText,
    const tavrelo_char16* extraText, const tavrelo_char16* groupKey,
    int32_t shared, const tavrelo_char16* directory);

/* Ordinal 2. Copies the entry at position `index` among the matches of
 * (groupKey, *includeShared) into the buffers, then overwrites groupKey and
 * *includeShared with that entry's group key and shared flag (0 or 1).
 * directory is 8-bit text in the ANSI code page (UTF-8 on POSIX). Returns
 * index + 1, 0 when nothing matches, or a failure code; buffers are written
 * only on success. */
TAVRELO_API int32_t TAVRELO_CALL BdcGetOvPrinter(
    int32_t index, tavrelo_char16* name, char* byteText,
    tavrelo_char16* extraText, tavrelo_char16* groupKey,
    int32_t* includeShared, const char* directory);

/* Ordinal 3. Removes every entry with this name and group key and rewrites
 * the file. Returns the number removed or a failure code. */
TAVRELO_API int32_t TAVRELO_CALL BdcDeleteOvPrinter(
    const tavrelo_char16* name, const tavrelo_char16* groupKey,
    const tavrelo_char16* directory);

/* Ordinal 4. Counts the entries whose group key equals groupKey, and with
 * includeShared 1 also every shared entry. Returns the count or a failure
 * code (RESULT_NO_FILE when there is no entry file). */
TAVRELO_API int32_t TAVRELO_CALL BdcGetOvPrinterNum(
    const tavrelo_char16* groupKey, int32_t includeShared,
    const tavrelo_char16* directory);

/* Ordinal 5. Removes the entry file. Returns RESULT_OK, or RESULT_NO_FILE
 * when no file was removed. */
TAVRELO_API int32_t TAVRELO_CALL BdcDeleteOvRTQFile(
    const tavrelo_char16* directory);

#ifdef __cplusplus
}
#endif

#endif /* TAVRELO_H */
