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

bool ParseArguments(std::span<const std::string> arguments,
                    std::span<const KnownOption> options,
                    ParsedArguments& parsed, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument.rfind("--", 0) != 0) {
      parsed.positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Parsing goes on after this, so a mistake in a later argument still makes the call fail.
    if (argument == "--help") {
      parsed.help = true;
      continue;
    }
    // Only the first '=' splits: "--name=a=b" gives the value "a=b". Without one, equals is npos
    // and substr takes the whole argument.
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
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as it stands, dashes included: "--name --shared" gives --name
      // the value "--shared".
      parsed.values[name] = arguments[++i];
    } else {
      error = name + " needs a value";
      return false;
    }
  }
  return true;
}

}  // namespace tavrelo::tool
