// Loading the entry file into a list of entries and saving a list as the
// whole file: for the tool, the tests and the fuzzers, which work on every
// entry at once. No DLL call takes this path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/printer_entry.h"
#include "store/store_result.h"

namespace tavrelo {

// Called now and then while a file is read, with the bytes read so far and
// the file's size.
using ReadProgress =
    std::function<void(std::uint64_t read, std::uint64_t size)>;

// Reads the entry file at `path`, appending its entries to `list`.
// kStoreOk; kStoreNoFile when the file is missing or cannot be read (the list
// stays empty); kStoreBadFile when it ends inside an entry (the list holds
// the entries before that one).
StoreResult LoadEntries(EntryList& list, const std::string& path,
                        const ReadProgress& progress = {});

// Replaces the entry file at `path` with the entries of `list`, under the
// writer lock. kStoreOk, or kStoreWriteFailed with the old file untouched.
StoreResult SaveEntries(const EntryList& list, const std::string& path);

}  // namespace tavrelo
