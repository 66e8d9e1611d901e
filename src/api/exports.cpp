// The five exported functions: each checks its pointers, then runs its
// operation so that no exception ever leaves the library.
#include <new>
#include <stdexcept>

#include "api/operations.h"
#include "store/entry_file_lock.h"
#include "store/store_result.h"
#include "tavrelo.h"

namespace {

// tavrelo_char16 is wchar_t on Windows, where it is 16 bits wide, and
// char16_t elsewhere; the core always speaks char16_t.
static_assert(sizeof(tavrelo_char16) == sizeof(char16_t));
// The store's results go out as they are.
static_assert(tavrelo::kStoreOk == RESULT_OK &&
              tavrelo::kStoreNoFile == RESULT_NO_FILE &&
              tavrelo::kStoreBadFile == RESULT_BAD_FILE &&
              tavrelo::kStoreWriteFailed == RESULT_WRITE_FAILED);
// The wait the header promises is the one the store keeps.
static_assert(tavrelo::kWriterLockWaitMilliseconds == TAVRELO_WRITER_WAIT_MS);

const char16_t* AsChar16(const tavrelo_char16* text) {
  return reinterpret_cast<const char16_t*>(text);
}
char16_t* AsChar16(tavrelo_char16* text) {
  return reinterpret_cast<char16_t*>(text);
}

template <typename Operation>
int32_t Guarded(Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return RESULT_OUT_OF_MEMORY;  // a size past what memory can hold
  } catch (...) {
    // The core raises nothing but allocation failures.
    return RESULT_OUT_OF_MEMORY;
  }
}

}  // namespace

extern "C" {

int32_t TAVRELO_CALL BdcSetOvPrinter(const tavrelo_char16* name,
                                     const char* byteText,
                                     const tavrelo_char16* extraText,
                                     const tavrelo_char16* groupKey,
                                     int32_t shared,
                                     const tavrelo_char16* directory) {
  if (!name || !byteText || !extraText || !groupKey || !directory) {
    return RESULT_BAD_ARGUMENT;
  }
  return Guarded([&] {
    return tavrelo::AddEntry(AsChar16(name), byteText, AsChar16(extraText),
                             AsChar16(groupKey), shared, AsChar16(directory));
  });
}

int32_t TAVRELO_CALL BdcGetOvPrinter(int32_t index, tavrelo_char16* name,
                                     char* byteText, tavrelo_char16* extraText,
                                     tavrelo_char16* groupKey,
                                     int32_t* includeShared,
                                     const char* directory) {
  if (!name || !byteText || !extraText || !groupKey || !includeShared ||
      !directory) {
    return RESULT_BAD_ARGUMENT;
  }
  return Guarded([&] {
    return tavrelo::FetchEntry(index, AsChar16(name), byteText,
                               AsChar16(extraText), AsChar16(groupKey),
                               includeShared, directory);
  });
}

int32_t TAVRELO_CALL BdcDeleteOvPrinter(const tavrelo_char16* name,
                                        const tavrelo_char16* groupKey,
                                        const tavrelo_char16* directory) {
  if (!name || !groupKey || !directory) return RESULT_BAD_ARGUMENT;
  return Guarded([&] {
    return tavrelo::DeleteEntries(AsChar16(name), AsChar16(groupKey),
                                  AsChar16(directory));
  });
}

int32_t TAVRELO_CALL BdcGetOvPrinterNum(const tavrelo_char16* groupKey,
                                        int32_t includeShared,
                                        const tavrelo_char16* directory) {
  if (!groupKey || !directory) return RESULT_BAD_ARGUMENT;
  return Guarded([&] {
    return tavrelo::CountEntries(AsChar16(groupKey), includeShared,
                                 AsChar16(directory));
  });
}

int32_t TAVRELO_CALL BdcDeleteOvRTQFile(const tavrelo_char16* directory) {
  if (!directory) return RESULT_BAD_ARGUMENT;
  return Guarded([&] { return tavrelo::RemoveEntryFile(AsChar16(directory)); });
}

}  // extern "C"
