// The library's UTF-16 type from the tests' texts: tavrelo_char16 is
// wchar_t on Windows and char16_t elsewhere, both 16 bits wide, so the tests
// keep their texts as std::u16string.
#pragma once

#include <string>

#include "tavrelo.h"

namespace tavrelo::testing {

static_assert(sizeof(tavrelo_char16) == sizeof(char16_t));

inline const tavrelo_char16* Units(const std::u16string& text) {
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

}  // namespace tavrelo::testing
