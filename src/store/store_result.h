// The results of the entry store, equal to the library's result codes.
#pragma once

namespace tavrelo {

enum StoreResult : int {
  kStoreOk = 0,
  kStoreNoFile = -1,       // missing or unreadable entry file, or no path
  kStoreBadFile = -2,      // the file ends inside an entry
  kStoreWriteFailed = -3,  // the file could not be replaced
};

}  // namespace tavrelo
