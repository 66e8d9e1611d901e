// The options of one tool command, parsed from its arguments.
#include "command_line.h"

#include <algorithm>

#include "tool_text.h"

namespace tavrelo::tool {

// Sorts a command's arguments into positionals, flags and option values in one pass from left to
// right, checking each option against the list the command supplies. Has and Value then answer
// from the filled result. Parsing stops at the first mistake and leaves what was read before it in
// the result, so the result counts only after a return of true.
bool ParsedArguments::Has(std::string_view option) const {
  return flags.count(option) != 0 || values.count(option) != 0;
}

const std::string* ParsedArguments::Value(std::string_view option) const {
  const auto found = values.find(option);
  return found == values.end() ? nullptr : &found->second;
}

namespace {

// "--", "--help", "--name", "--name=N" and any other "--" word; a single
// dash ("-", "-5") begins no option.
bool IsOption(std::string_view argument) { return argument.starts_with("--"); }

}  // namespace

bool ParseArguments(std::span<const std::string> arguments,
                    std::span<const KnownOption> options,
                    ParsedArguments& parsed, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !IsOption(argument)) {
      parsed.positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help") {
      parsed.help = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto known = std::find_if(
        options.begin(), options.end(),
        [&](const KnownOption& option) { return option.name == name; });
    if (known == options.end()) {
      // Named as typed, but escaped, as every text a message quotes; the
      // messages below name known options, which are plain ASCII.
      error = "there is no option " + EscapeControls(name);
      return false;
    }
    if (parsed.Has(name)) {
      error = name + " is given twice";
      return false;
    }
    if (!known->takesValue) {
      if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
      parsed.flags.insert(name);
      continue;
    }
    if (equals != std::string::npos) {
      parsed.values[name] = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !IsOption(arguments[i + 1])) {
      parsed.values[name] = arguments[++i];
    } else if (i + 1 < arguments.size()) {
      // Never the next option as the value: "--name --shared" is a name
      // forgotten far likelier than a name "--shared".
      error = name + " needs a value (\"" + EscapeControls(arguments[i + 1]) +
              "\" after it is an option; a value that begins with \"--\" "
              "is given as " +
              name + "=VALUE)";
      return false;
    } else {
      error = name + " needs a value";
      return false;
    }
  }
  return true;
}

}  // namespace tavrelo::tool
