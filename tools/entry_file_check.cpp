// Examines the bytes of an entry file line by line. Lines are split by the
// same rules as the library's loader; what each field becomes is decided by
// the loader's own decoding functions, so the report and the library agree.
#include "entry_file_check.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/unicode.h"
#include "store/entry_file_format.h"
#include "store/printer_entry.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineEnd { kCrLf, kBareLf, kNone };

struct Line {
  std::string_view text;  // without its line end
  LineEnd end = LineEnd::kNone;
};

constexpr const char* kFieldNames[kEntryLines] = {
    "name", "byte text", "extra text", "group key", "shared flag"};

std::vector<Line> SplitLines(std::string_view data) {
  std::vector<Line> lines;
  std::size_t position = 0;
  while (position < data.size()) {
    const std::size_t feed = data.find('\n', position);
    Line line;
    if (feed == std::string_view::npos) {
      line.text = data.substr(position);
      position = data.size();
    } else if (feed > position && data[feed - 1] == '\r') {
      line.text = data.substr(position, feed - 1 - position);
      line.end = LineEnd::kCrLf;
      position = feed + 1;
    } else {
      line.text = data.substr(position, feed - position);
      line.end = LineEnd::kBareLf;
      position = feed + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Quoted(std::string_view bytes) {
  return "\"" + EscapeBytes(bytes) + "\"";
}

std::string Plural(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) +
         (count == 1 ? "" : "s");
}

std::string HexByte(unsigned char byte) {
  return "0x" + HexBytes(std::string_view(reinterpret_cast<char*>(&byte), 1));
}

class Checker {
 public:
  void Add(std::size_t line, std::string kind, std::string detail,
           std::string action) {
    report_.findings.push_back(
        {line, std::move(kind), std::move(detail), std::move(action)});
  }

  void CheckLineEnd(std::size_t number, const Line& line) {
    if (line.end == LineEnd::kBareLf) {
      Add(number, "bare-line-feed", "the line ends in a bare LF",
          "normalised: the next rewrite ends it with CR LF");
    } else if (line.end == LineEnd::kNone) {
      Add(number, "no-line-end", "the last line has no line end",
          "normalised: the next rewrite ends it with CR LF");
    }
  }

  // The part of a line that goes into its field: up to the first zero byte.
  std::string_view CheckZeroByte(std::size_t number, std::string_view text,
                                 const char* field) {
    const std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos) return text;
    Add(number, "zero-byte",
        std::string("the ") + field + " holds a zero byte after " +
            Plural(zero, "byte"),
        "cut: only the bytes before it are loaded, and the next rewrite drops "
        "the rest of the line");
    return text.substr(0, zero);
  }

  void CheckTextLine(std::size_t number, std::string_view text,
                     const char* field) {
    const std::string_view kept = CheckZeroByte(number, text, field);
    const auto bad = unicode::FirstIllFormedSequence(kept);
    if (bad) {
      Add(number, "malformed-utf8",
          std::string("the ") + field + " holds malformed UTF-8 at byte " +
              std::to_string(*bad + 1) + " (" +
              HexByte(static_cast<unsigned char>(kept[*bad])) + ")",
          "replaced: each malformed part is loaded as U+FFFD, which the next "
          "rewrite writes in its place");
    }
    std::u16string decoded;
    platform::AppendUtf16(kept, decoded);
    if (decoded.size() > kMaxTextLength) {
      Add(number, "too-long",
          std::string("the ") + field + " decodes to " +
              std::to_string(decoded.size()) +
              " UTF-16 units, more than the 259 the field holds",
          "cut: it is loaded as its first 259 units, and the next rewrite "
          "drops the rest");
    } else if (kept.size() > kMaxTextLength && !bad) {
      Add(number, "utf8-too-long",
          std::string("the ") + field + " takes " +
              std::to_string(kept.size()) +
              " bytes of UTF-8, more than the 259 a stored text may take",
          "kept: it is loaded and rewritten unchanged, but BdcSetOvPrinter "
          "refuses such a text with -5 (RESULT_BAD_ARGUMENT)");
    }
  }

  void CheckByteLine(std::size_t number, std::string_view text) {
    const std::string_view kept = CheckZeroByte(number, text, "byte text");
    if (kept.size() > kMaxTextLength) {
      Add(number, "too-long",
          "the byte text holds " + std::to_string(kept.size()) +
              " bytes, more than the 259 the field holds",
          "cut: it is loaded as its first 259 bytes, and the next rewrite "
          "drops the rest");
    }
  }

  void CheckSharedLine(std::size_t number, std::string_view text) {
    if (text == "0" || text == "1") return;
    const bool shared = DecodeSharedLine(text) == 1;
    Add(number, "shared-flag",
        "the shared flag is " + Quoted(text) + ", not \"0\" or \"1\"",
        std::string("normalised: it reads as ") +
            (shared ? "shared" : "not shared") +
            ", and the next rewrite writes \"" + (shared ? "1" : "0") + "\"");
  }

  void CheckIncomplete(std::size_t firstLine, const std::vector<Line>& lines) {
    const std::size_t present = lines.size() - (firstLine - 1);
    std::string missing;
    for (std::size_t field = present; field < kEntryLines; ++field) {
      if (!missing.empty()) missing += ", ";
      missing += kFieldNames[field];
    }
    std::string detail = "the entry that starts here has only " +
                         std::to_string(present) + " of its 5 lines (missing " +
                         missing + ")";
    if (present == 1 && lines.back().text.empty()) {
      detail += ": a blank line after the last entry";
    }
    Add(firstLine, "incomplete-entry", detail,
        "refused: every call on this directory returns -2 (RESULT_BAD_FILE), "
        "and nothing rewrites the file until it is repaired");
  }

  CheckReport Run(std::string_view fileBytes) {
    std::string_view data = fileBytes;
    const std::size_t endOfData = data.find(kEndOfData);
    if (endOfData != std::string_view::npos) data = data.substr(0, endOfData);

    if (data.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      Add(1, "byte-order-mark",
          "the file begins with a UTF-8 byte-order mark (EF BB BF)",
          "kept: it is loaded as the character U+FEFF at the start of the "
          "first entry's name");
    }

    const std::vector<Line> lines = SplitLines(data);
    for (std::size_t index = 0; index < lines.size(); ++index) {
      const std::size_t number = index + 1;
      const Line& line = lines[index];
      CheckLineEnd(number, line);
      switch (index % kEntryLines) {
        case RawEntry::kByteText:
          CheckByteLine(number, line.text);
          break;
        case RawEntry::kShared:
          CheckSharedLine(number, line.text);
          break;
        default:
          CheckTextLine(number, line.text, kFieldNames[index % kEntryLines]);
      }
    }
    report_.entries = lines.size() / kEntryLines;
    if (lines.size() % kEntryLines != 0) {
      report_.complete = false;
      CheckIncomplete(report_.entries * kEntryLines + 1, lines);
    }

    if (endOfData != std::string_view::npos) {
      // The 0x1A byte stands on the line after the last line end, or on the
      // last line when that has none.
      const bool afterLineEnd = data.empty() || data.back() == '\n';
      const std::size_t line = lines.size() + (afterLineEnd ? 1 : 0);
      const std::size_t ignored = fileBytes.size() - endOfData - 1;
      Add(line, "end-of-data-byte",
          "a 0x1A byte at offset " + std::to_string(endOfData) +
              " ends the data; " + Plural(ignored, "byte") + " after it " +
              (ignored == 1 ? "is" : "are") + " ignored",
          "dropped: the next rewrite leaves out the 0x1A byte and everything "
          "after it");
    }

    std::stable_sort(
        report_.findings.begin(), report_.findings.end(),
        [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(report_);
  }

 private:
  CheckReport report_;
};

}  // namespace

CheckReport CheckEntryFile(std::string_view fileBytes) {
  return Checker().Run(fileBytes);
}

}  // namespace tavrelo::tool
