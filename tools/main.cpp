// Entry point of the tavrelo tool: the command line as UTF-8 arguments.
#include <string>
#include <vector>

#include "common/unicode.h"
#include "console.h"
#include "tool.h"

#ifdef _WIN32
// Built with -municode: the command line arrives as UTF-16, whatever the ANSI
// code page, without CommandLineToArgvW and its SHELL32 import.
extern "C" int wmain(int argc, wchar_t** argv) {
  tavrelo::tool::PrepareOutput();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(argv[i]));
    if (tavrelo::unicode::HasUnpairedSurrogate(wide)) {
      tavrelo::tool::WriteError(
          "tavrelo: argument " + std::to_string(i) +
          " holds an unpaired surrogate, which no entry can store; give it as "
          "valid text.\n");
      return tavrelo::tool::kExitUsage;
    }
    std::string utf8;
    tavrelo::unicode::AppendUtf8FromUtf16(wide, utf8);
    arguments.push_back(std::move(utf8));
  }
  return tavrelo::tool::RunTool(arguments);
}
#else
int main(int argc, char** argv) {
  tavrelo::tool::PrepareOutput();
  return tavrelo::tool::RunTool(
      std::vector<std::string>(argv + 1, argv + argc));
}
#endif
