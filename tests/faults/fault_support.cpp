// Helpers shared by the fault tests.
#include "fault_support.h"

#include <cstdio>

#ifdef _WIN32
#include <chrono>
#include <thread>
#endif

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

void AddAndDeleteVictimForever(const std::u16string& directory) {
  for (;;) {
    AddVictim(directory);
    DeleteVictim(directory);
  }
}

ReaderReport ReadGroupUntil(const std::u16string& directory, int expected,
                            const std::atomic<bool>* stop,
                            const std::filesystem::path& stopFile) {
  ReaderReport report;
  int last = 0;
  for (;;) {
    const int count = CountGroup(directory, u"K");
    ++report.reads;
    if (count < 0) {
      ++report.failures;
      if (count < report.worstResult) report.worstResult = count;
    } else {
      if (count < last) ++report.decreases;
      last = count;
    }
    if (last == expected) break;
    if (stop != nullptr ? stop->load() : std::filesystem::exists(stopFile)) {
      break;
    }
#ifdef _WIN32
    // Windows cannot replace a file while any handle holds it open: readers
    // that never pause would starve the writer, so these come and go as a
    // program's queries do.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
  }
  return report;
}

std::u16string WideOf(const std::filesystem::path& directory) {
  const std::string narrow = directory.string();
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace tavrelo::testing
