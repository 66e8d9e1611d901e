// Finding, a block of bytes at a time, the entries that a save writes back
// as they stand: in most files, all of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrelo::scan {

// The end of the longest run of whole entries at the start of `bytes`,
// which begin on an entry's first line, that WritesBackUnchanged holds for,
// as far as whole blocks of the bytes show it: well-formed UTF-8 outside
// the byte texts, no zero byte or 0x1A anywhere, every line ended by CR LF,
// every flag "0" or "1", and no line near a field's length. Entries that the
// blocks leave in doubt end the run: the caller judges them one by one. 0
// while FastPathsOn() is false: the caller then judges every entry.
std::size_t UnchangedRunEnd(std::string_view bytes);

}  // namespace tavrelo::scan
