// Helpers shared by the fault tests.
#include "fault_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "store/entry_file_lock.h"
#include "store/entry_file_path.h"
#include "store/entry_list_file.h"

namespace tavrelo::testing {

// Supplies the fault tests with entry-file contents, thin wrappers round the library calls, loops
// for processes that are to be killed, and counts of what a call left behind. Generated entries
// belong to group K and the victim to group V, so adding or deleting the victim leaves the count
// of K alone. The wrappers pass the library's result on unjudged.
std::string ManyEntries(int count, int width) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "printer-%06d", i);
    // Entries 0, 3, 6 and so on are shared; a count of K without shared mode still includes them
    // all.
    bytes += EntryBytes(name, std::string(static_cast<std::size_t>(width), 'b'),
                        "extra", "K", i % 3 == 0 ? "1" : "0");
  }
  return bytes;
}

// The array's size includes its terminating zero: 12 for "mlovrtq.dat", less 4 leaves the 8
// characters of the stem. This needs kEntryFileName to stay an array, not a pointer.
std::vector<std::string> TemporaryFiles(const ScratchDirectory& directory) {
  // The entry file's stem, "mlovrtq.", begins every name a save makes.
  const std::string stem(kEntryFileName, sizeof kEntryFileName - 4);
  std::vector<std::string> found;
  for (const std::string& name : directory.List()) {
    if (name != kEntryFileName && name.compare(0, stem.size(), stem) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

int OpenHandles() {
#ifdef _WIN32
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
#else
  int count = 0;
  // The iteration holds a descriptor open itself and counts it. Compare two results of this
  // function rather than reading one as an absolute number.
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

// Holds the same fields that AddVictim passes; DeleteVictim finds the entry by its name and key,
// so change the three together.
std::string VictimLines() {
  return EntryBytes("victim", "bytes", "extra", "V", "0");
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

int FetchFromGroupK(const std::string& directory, int index,
                    bool includeShared) {
  tavrelo_char16 name[TEXT_CAPACITY], extra[TEXT_CAPACITY];
  // The call reads the key and flag and writes the found entry's back, so both are fresh locals
  // for each fetch.
  tavrelo_char16 key[TEXT_CAPACITY] = {'K', 0};
  char bytes[TEXT_CAPACITY];
  std::int32_t shared = includeShared ? 1 : 0;
  return BdcGetOvPrinter(index, name, bytes, extra, key, &shared,
                         directory.c_str());
}

// Never returns: its process has to be ended from outside, possibly in the middle of a save, with
// the victim present or not.
void AddAndDeleteVictimForever(const std::u16string& directory) {
  for (;;) {
    AddVictim(directory);
    DeleteVictim(directory);
  }
}

// Returns the number of failed calls, so 0 means success. With deleteOdd and a count of 10,
// entries 1, 3, 5, 7 and 9 go again and five stay. Different prefixes keep concurrent callers'
// names apart.
int AddNumberedEntries(const std::u16string& directory,
                       const std::string& prefix, int count, bool deleteOdd) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = WideOf(prefix + "-" + std::to_string(i));
    if (BdcSetOvPrinter(Units(name), "b", Units(u"e"), Units(u"K"), 0,
                        Units(directory)) != 0) {
      ++failures;
    }
    if (deleteOdd && i % 2 == 1 &&
        BdcDeleteOvPrinter(Units(name), Units(u"K"), Units(directory)) != 1) {
      ++failures;
    }
  }
  return failures;
}

std::vector<std::string> EntryNames(const ScratchDirectory& directory) {
  EntryList list;
  LoadEntries(list, directory.EntryFilePath());
  std::vector<std::string> names;
  for (const PrinterEntry& entry : list) {
    names.emplace_back(entry.name.begin(), entry.name.end());  // ASCII only
  }
  return names;
}

void HoldWriterLockForever(const std::string& directory,
                           const std::string& readyFile) {
  const std::string path =
      directory + platform::kPathSeparator + kEntryFileName;
  const EntryFileLock lock(path);
  // Written only after the lock attempt, and the temporary stream closes at once, so the text is
  // out before the endless loop. The loop keeps the lock object in scope until the process dies.
  std::ofstream(readyFile) << (lock.exclusive() ? "held" : "not held");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

ReaderReport ReadGroupUntil(const std::u16string& directory, int expected,
                            const std::atomic<bool>* stop,
                            const std::filesystem::path& stopFile,
                            std::chrono::milliseconds pause) {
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
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return report;
}

#ifndef _WIN32
int StartAsUser(const TestUser& user, const std::function<int()>& role) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  // The groups first: once the user is not root, they cannot change.
  std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
  if (::setgroups(groups.size(), groups.data()) != 0 ||
      ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0) {
    ::_exit(kNoIdentity);
  }
  ::umask(static_cast<mode_t>(user.umask));
  ::_exit(role());
}

int ExitCodeOf(int child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return 1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}
#endif

}  // namespace tavrelo::testing
