// The entries every benchmark fixture holds, and the calls' arguments on
// them, so that each store measured holds the same content in the same order.
#pragma once

#include <string>
#include <vector>

namespace tavrelo_bench {

// One entry's fields as UTF-8 text (byteText: the bytes as stored).
struct GeneratedEntry {
  std::string name;
  std::string byteText;
  std::string extraText;
  std::string groupKey;
  bool shared = false;
};

// The arguments of the timed calls on a set of entries, and their answers.
struct GeneratedQueries {
  std::string groupKey;     // the key every query names
  int keyMatches = 0;       // entries with groupKey
  int sharedMatches = 0;    // ... plus the shared entries of other keys
  std::string deleteName;   // the one entry of groupKey that is deleted
  std::string missingName;  // a name no entry has
  GeneratedEntry added;     // the entry added, about as long as the others
};

// `entries` entries in their order in the file.
std::vector<GeneratedEntry> GenerateEntries(int entries);

// The queries on the entries GenerateEntries(entries) gives; aborts when
// none of them has the query's key.
GeneratedQueries GenerateQueries(const std::vector<GeneratedEntry>& entries);

}  // namespace tavrelo_bench
