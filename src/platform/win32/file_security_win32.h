// A file's own security (owner and DACL) read from it and put onto its
// replacement, so that a save changes nobody's access to the entry file.
#pragma once

#include <windows.h>

#include <string>

namespace tavrelo::platform {

// Reads the owner and DACL of the open file (READ_CONTROL) into
// `descriptor`, a self-relative security descriptor. True with `descriptor`
// empty where the system has no call to read them with (a save then goes
// on as before); false where they cannot be had, `descriptor` then empty
// and the reason the last error. Throws only when memory runs out.
bool ReadOwnSecurity(HANDLE file, std::string& descriptor);

// Gives the open file (READ_CONTROL, WRITE_DAC, WRITE_OWNER) the owner and
// DACL of `descriptor`, as ReadOwnSecurity read them from another file in
// the same directory. False when the DACL could not be set.
bool ApplyOwnSecurity(HANDLE file, const std::string& descriptor);

}  // namespace tavrelo::platform
