// What opening or reading the entry file found.
#pragma once

#include "platform/platform.h"

namespace tavrelo {

enum class EntryFileState { kRead, kMissing, kUnreadable };

// What opening or reading the entry file found, in the store's terms.
constexpr EntryFileState StateOf(platform::ReadStatus status) {
  switch (status) {
    case platform::ReadStatus::kOk:
      return EntryFileState::kRead;
    case platform::ReadStatus::kNotFound:
      return EntryFileState::kMissing;
    case platform::ReadStatus::kUnreadable:
    case platform::ReadStatus::kNoAccess:
      break;
  }
  return EntryFileState::kUnreadable;
}

}  // namespace tavrelo
