// Helpers shared by the fault tests.
#include "fault_support.h"

#include <cstdio>

#include "store/entry_file_path.h"

namespace tavrelo::testing {

std::string EntryLines(const std::string& name, const std::string& byteText,
                       const std::string& extraText,
                       const std::string& groupKey, bool shared) {
  return name + "\r\n" + byteText + "\r\n" + extraText + "\r\n" + groupKey +
         "\r\n" + (shared ? "1" : "0") + "\r\n";
}

std::string ManyEntries(int count, int width) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "printer-%06d", i);
    bytes += EntryLines(name, std::string(static_cast<std::size_t>(width), 'b'),
                        "extra", "K", i % 3 == 0);
  }
  return bytes;
}

std::vector<std::string> TemporaryFiles(const ScratchDirectory& directory) {
  const std::string prefix = std::string(kEntryFileName) + ".tmp-";
  std::vector<std::string> found;
  for (const std::string& name : directory.List()) {
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  return found;
}

std::string VictimLines() {
  return EntryLines("victim", "bytes", "extra", "V", false);
}

int AddVictim(const std::u16string& directory) {
  return BdcSetOvPrinter(Units(u"victim"), "bytes", Units(u"extra"),
                         Units(u"V"), 0, Units(directory));
}

int DeleteVictim(const std::u16string& directory) {
  return BdcDeleteOvPrinter(Units(u"victim"), Units(u"V"), Units(directory));
}

int CountGroup(const std::u16string& directory, const std::u16string& key) {
  return BdcGetOvPrinterNum(Units(key), 0, Units(directory));
}

std::u16string WideOf(const std::filesystem::path& directory) {
  const std::string narrow = directory.string();
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace tavrelo::testing
