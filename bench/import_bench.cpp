// "tavrelo import" of many entries beside one save of the file it makes:
// the document "list --json" prints for the generated entries is imported
// into an empty directory by the tool's own code in this process, and timed
// against one BdcSetOvPrinter on a file that already holds those entries.
// Usage: tavrelo_bench_import [ENTRIES]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated_entries.h"
#include "tool.h"
#include "tool_text.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSamples = 7;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The document list --json prints for `entries`.
std::string ListedDocument(
    const std::vector<tavrelo_bench::GeneratedEntry>& entries) {
  using namespace tavrelo::tool;
  std::string out =
      "{\n  \"directory\": \"d\",\n  \"groupKey\": null,\n"
      "  \"includeShared\": false,\n  \"entries\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"position\": " + std::to_string(i) +
           ", \"name\": " + JsonString(entry.name) +
           ", \"byteText\": " + JsonString(EscapeBytes(entry.byteText)) +
           ", \"byteTextHex\": " + JsonString(HexBytes(entry.byteText)) +
           ", \"extraText\": " + JsonString(entry.extraText) +
           ", \"groupKey\": " + JsonString(entry.groupKey) +
           ", \"shared\": " + (entry.shared ? "true" : "false") + "}";
  }
  return out + "\n  ]\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  tavrelo_bench::Expect(entries > 0, "the entry count",
                        argc > 1 ? argv[1] : "");
  const std::string base = tavrelo_bench::MakeBenchDirectory();
  const fs::path target = fs::path(base) / "target";
  fs::create_directories(target);
  const std::string document = (fs::path(base) / "entries.json").string();
  std::ofstream(document, std::ios::binary)
      << ListedDocument(tavrelo_bench::GenerateEntries(entries));
  const std::vector<std::string> import = {"import", target.string(), document};

  // The file the import makes, and one save of it.
  tavrelo_bench::EntryFileFixture saved((fs::path(base) / "saved").string(),
                                        entries);
  std::vector<double> saves;
  std::vector<double> imports;
  std::vector<double> reruns;
  for (int sample = 0; sample < kSamples; ++sample) {
    auto start = Clock::now();
    saved.Run(tavrelo_bench::Operation::kAdd);
    saves.push_back(
        std::chrono::duration<double>(Clock::now() - start).count());
    saved.Restore();

    fs::remove(target / "mlovrtq.dat");
    start = Clock::now();
    const int imported = tavrelo::tool::RunTool(import);
    imports.push_back(
        std::chrono::duration<double>(Clock::now() - start).count());
    tavrelo_bench::Expect(imported == 0, "the import", document);

    std::vector<std::string> again = import;
    again.push_back("--skip-existing");
    start = Clock::now();
    const int rerun = tavrelo::tool::RunTool(again);
    reruns.push_back(
        std::chrono::duration<double>(Clock::now() - start).count());
    tavrelo_bench::Expect(rerun == 0, "the import run again", document);
  }
  tavrelo_bench::Expect(
      tavrelo_bench::ReadBytes((target / "mlovrtq.dat").string()) ==
          tavrelo_bench::ReadBytes(
              (fs::path(base) / "saved" / "mlovrtq.dat").string()),
      "the imported file", "differs from the generated one");

  const double save = Median(saves);
  const double importSeconds = Median(imports);
  std::printf(
      "\n%d entries (document %.1f MB, entry file %.1f MB), median of %d:\n"
      "  one save of the file (BdcSetOvPrinter)  %8.1f ms\n"
      "  import into an empty directory         %8.1f ms  (%.1f saves)\n"
      "  the same import with --skip-existing   %8.1f ms  (adds nothing)\n",
      entries, static_cast<double>(fs::file_size(document)) / 1e6,
      static_cast<double>(saved.fileBytes()) / 1e6, kSamples, save * 1e3,
      importSeconds * 1e3, importSeconds / save, Median(reruns) * 1e3);
  tavrelo_bench::RemoveBenchDirectory(base);
  return 0;
}
