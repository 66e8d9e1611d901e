// The entries every benchmark fixture holds: names of about 30 characters,
// some not ASCII, byte texts with bytes above 0x7F, ten group keys, a tenth
// shared.
#include "generated_entries.h"

#include "workload.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tavrelo_bench {
namespace {

// Ten group keys, some of them not ASCII; queries use the second.
constexpr std::array<const char*, 10> kGroupKeys = {
    "Vertrieb Nord", "Büro 3. OG",  "Lager Halle 2", "Comptabilité",
    "Empfang",       "Entwicklung", "Отдел кадров",  "Produktion",
    "Marketing Süd", "IT-Support"};
constexpr int kQueryKey = 1;

// Names of about 30 characters; every entry's is unique through its number.
constexpr std::array<const char*, 5> kNamePatterns = {
    "HP LaserJet M507 Raum %05d Nord", "Kyocera ECOSYS Büro %05d Süd",
    "Imprimante Étage %05d couleur", "Brother HL-L6400 Flur %05d West",
    "Принтер %05d отдел продаж"};

constexpr std::array<const char*, 4> kExtraPatterns = {
    "PCL6 v3.%d duplex A4", "PostScript Fach %d", "Farbe, Heftung %d",
    "Étiquettes %d, 600 dpi"};

// Spreads the keys so that the shared tenth falls on every key alike.
int KeyOf(int i) { return (i * 3 + i / 10) % 10; }
bool IsShared(int i) { return i % 10 == 3; }

std::string Format(const char* pattern, int value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string NameOf(int i) {
  return Format(kNamePatterns[static_cast<std::size_t>(i) % 5], i);
}

// About 20 bytes; every third holds Latin-1 bytes above 0x7F, which the file
// keeps unconverted.
std::string ByteTextOf(int i) {
  std::string text = Format("\\\\SRV%02d\\LPT", i % 97) + Format("%05d", i);
  text += i % 3 == 0 ? " \xE4\xF6\xFC" : " lpt";
  return text;
}

std::string ExtraOf(int i) {
  return Format(kExtraPatterns[static_cast<std::size_t>(i) % 4], i % 50);
}

}  // namespace

std::vector<GeneratedEntry> GenerateEntries(int entries) {
  std::vector<GeneratedEntry> out;
  out.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    out.push_back({NameOf(i), ByteTextOf(i), ExtraOf(i),
                   kGroupKeys[static_cast<std::size_t>(KeyOf(i))],
                   IsShared(i)});
  }
  return out;
}

GeneratedQueries GenerateQueries(const std::vector<GeneratedEntry>& entries) {
  GeneratedQueries queries;
  queries.groupKey = kGroupKeys[kQueryKey];
  const int count = static_cast<int>(entries.size());
  int deleteIndex = -1;
  for (int i = 0; i < count; ++i) {
    const GeneratedEntry& entry = entries[static_cast<std::size_t>(i)];
    const bool ofKey = entry.groupKey == queries.groupKey;
    if (ofKey) {
      ++queries.keyMatches;
      // The match nearest the middle of the file is the one deleted.
      if (deleteIndex < 0 || i <= count / 2) deleteIndex = i;
    }
    if (ofKey || entry.shared) ++queries.sharedMatches;
  }
  if (deleteIndex < 0) {
    Fail("no entry of the query key among the entries", std::to_string(count));
  }
  queries.deleteName = entries[static_cast<std::size_t>(deleteIndex)].name;
  queries.missingName = "Kein solcher Drucker, nirgends 0";
  queries.added = {"Canon iR-ADV C5535 Neu 99999 Öst",
                   "\\\\SRV99\\LPT99999 \xE4\xF6\xFC", "Neu aufgestellt 7",
                   queries.groupKey, false};
  return queries;
}

}  // namespace tavrelo_bench
