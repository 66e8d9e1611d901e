// Converting a directory to its 8-bit form into a buffer watched for
// writes past its capacity.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavrelo::platform {

// Converts into a buffer of `capacity` bytes followed by a guard region that
// the conversion must never touch, whatever it returns.
inline std::optional<std::string> Narrow(const std::u16string& directory,
                                         std::size_t capacity = 260) {
  constexpr char kGuardByte = '\x5A';
  constexpr std::size_t kGuardBytes = 32;
  std::vector<char> buffer(capacity + kGuardBytes, kGuardByte);
  const bool converted =
      ConvertDirectoryToNarrow(directory.c_str(), buffer.data(), capacity);
  const bool guardIntact =
      std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(capacity),
                  buffer.end(), [](char c) { return c == kGuardByte; });
  EXPECT_TRUE(guardIntact) << "wrote past a capacity of " << capacity;
  if (!converted) return std::nullopt;
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  EXPECT_LT(end - buffer.begin(), static_cast<std::ptrdiff_t>(capacity))
      << "no terminating zero within the capacity";
  return std::string(buffer.begin(), end);
}

}  // namespace tavrelo::platform
