// What "list" and "check" print: the entry table, the check report, and the
// JSON forms of both.
#include "command_output.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console.h"
#include "store/entry_file_path.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// "line 7" for one line, "lines 1, 2, 3, 4, 5 and 995 more" for several.
std::string FindingLines(const FindingSummary& finding) {
  // The singular depends on how many lines have the finding, not on how many are stored in
  // firstLines.
  std::string out = finding.count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < finding.firstLines.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(finding.firstLines[i]);
  }
  // With a count of 1000 and five stored lines this adds 1000 - 5 = 995. The test also keeps the
  // subtraction from going below zero when all lines are stored.
  if (finding.count > finding.firstLines.size()) {
    out += " and " + std::to_string(finding.count - finding.firstLines.size()) +
           " more";
  }
  return out;
}

// Asked for every row; shown for one in so many.
void ShowRowsDone(Progress* progress, std::size_t done, std::size_t total) {
  constexpr std::size_t kRowsPerUpdate = 1024;
  if (progress != nullptr && done % kRowsPerUpdate == 0) {
    progress->Update("preparing the output", done, total,
                     ProgressUnit::kEntries);
  }
}

}  // namespace

void PrintTable(const std::vector<Row>& rows, Progress* progress) {
  std::vector<std::array<std::string, 6>> cells;
  cells.push_back(
      {"#", "NAME", "BYTE TEXT", "EXTRA TEXT", "GROUP KEY", "SHARED"});
  for (const Row& row : rows) {
    ShowRowsDone(progress, cells.size() - 1, rows.size());
    cells.push_back({std::to_string(row.position),
                     EscapeControls(Utf8FromUtf16(row.name)),
                     EscapeBytes(row.byteText),
                     EscapeControls(Utf8FromUtf16(row.extraText)),
                     EscapeControls(Utf8FromUtf16(row.groupKey)),
                     row.shared ? "yes" : "no"});
  }
  std::array<std::size_t, 6> widths{};
  for (const auto& line : cells) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      widths[column] = std::max(widths[column], DisplayWidth(line[column]));
    }
  }
  std::string out;
  for (const auto& line : cells) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      out += line[column];
      if (column + 1 < widths.size()) {
        out.append(widths[column] - DisplayWidth(line[column]) + 2, ' ');
      }
    }
    out += '\n';
  }
  if (rows.empty()) out += "(no entries)\n";
  WriteOut(out);
}

void PrintJson(const Directory& directory, const std::u16string* groupKey,
               bool shared, const std::vector<Row>& rows, Progress* progress) {
  std::string out = "{\n  \"directory\": " + JsonString(directory.shown) +
                    ",\n  \"groupKey\": " +
                    (groupKey ? JsonString(Utf8FromUtf16(*groupKey)) : "null") +
                    ",\n  \"includeShared\": " + (shared ? "true" : "false") +
                    ",\n  \"entries\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ShowRowsDone(progress, i, rows.size());
    const Row& row = rows[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"position\": " + std::to_string(row.position) +
           ", \"name\": " + JsonString(Utf8FromUtf16(row.name)) +
           ", \"byteText\": " + JsonString(EscapeBytes(row.byteText)) +
           ", \"byteTextHex\": " + JsonString(HexBytes(row.byteText)) +
           ", \"extraText\": " + JsonString(Utf8FromUtf16(row.extraText)) +
           ", \"groupKey\": " + JsonString(Utf8FromUtf16(row.groupKey)) +
           ", \"shared\": " + (row.shared ? "true" : "false") + "}";
  }
  out += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  WriteOut(out);
}

std::string WriterLockLines(const WriterLockReport& lock) {
  if (lock.detail.empty()) return "";
  return std::string(lock.finding ? kLockFileName : "note") + " [" +
         lock.state + "] " + lock.detail + "\n    -> " + lock.action + "\n";
}

void PrintCheckText(const std::string& shownPath, const CheckReport& report,
                    const WriterLockReport& lock) {
  std::string out =
      EscapeControls(shownPath) + ": " + std::to_string(report.entries) +
      (report.entries == 1 ? " complete entry" : " complete entries");
  if (!report.complete) out += ", then an incomplete one";
  const std::uint64_t count = report.FindingCount() + (lock.finding ? 1 : 0);
  out += count == 0 ? ", no findings.\n"
                    : ", " + std::to_string(count) +
                          (count == 1 ? " finding.\n" : " findings.\n");
  // One finding of a kind as it is; several as one line, with the detail
  // and the action of the first.
  const auto summarize = [&out](const FindingSummary& finding) {
    out += FindingLines(finding) + " [" + finding.kind + "] ";
    if (finding.count > 1) {
      out += std::to_string(finding.count) + " lines; at line " +
             std::to_string(finding.firstLines.front()) + ": ";
    }
    out += finding.detail + "\n    -> " + finding.action + "\n";
  };
  for (const FindingSummary& finding : report.findings) summarize(finding);
  for (const FindingSummary& note : report.notes) {
    out += "note: ";
    summarize(note);
  }
  out += WriterLockLines(lock);
  WriteOut(out);
}

void PrintCheckJson(const std::string& shownPath, const CheckReport& report,
                    const WriterLockReport& lock) {
  // The findings, then the notes, in one form.
  const auto summaries = [](const std::vector<FindingSummary>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const FindingSummary& finding = list[i];
      std::string lines;
      for (const std::uint64_t line : finding.firstLines) {
        lines += (lines.empty() ? "" : ", ") + std::to_string(line);
      }
      out += i == 0 ? "\n" : ",\n";
      out += "    {\"kind\": " + JsonString(finding.kind) +
             ", \"count\": " + std::to_string(finding.count) +
             ", \"firstLines\": [" + lines + "]" +
             ", \"detail\": " + JsonString(finding.detail) +
             ", \"action\": " + JsonString(finding.action) + "}";
    }
    return out + (list.empty() ? "]" : "\n  ]");
  };
  std::string out =
      "{\n  \"file\": " + JsonString(shownPath) +
      ",\n  \"entries\": " + std::to_string(report.entries) +
      ",\n  \"complete\": " + (report.complete ? "true" : "false") +
      ",\n  \"findings\": " + summaries(report.findings) +
      ",\n  \"notes\": " + summaries(report.notes);
  out += ",\n  \"writerLock\": {\"state\": " + JsonString(lock.state);
  if (!lock.detail.empty()) {
    out += ", \"detail\": " + JsonString(lock.detail) +
           ", \"action\": " + JsonString(lock.action);
  }
  out += ", \"finding\": " + std::string(lock.finding ? "true" : "false") +
         "}\n}\n";
  WriteOut(out);
}

}  // namespace tavrelo::tool
