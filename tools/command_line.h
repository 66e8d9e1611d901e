// The options of one tool command, parsed from its arguments.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::tool {

struct KnownOption {
  std::string_view name;  // with its leading "--"
  bool takesValue = false;
};

struct ParsedArguments {
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool help = false;

  bool Has(std::string_view option) const;
  // The option's value, or nullptr when it was not given.
  const std::string* Value(std::string_view option) const;
};

// Accepts "--option value", "--option=value", flags, positionals in any
// order, "--help" everywhere and "--" before positionals that begin with a
// dash. The value of "--option value" is never an argument that begins
// with "--": such a value is given as "--option=--value". On failure
// returns false with `error` set to a clause such as "--name needs a
// value".
bool ParseArguments(std::span<const std::string> arguments,
                    std::span<const KnownOption> options,
                    ParsedArguments& parsed, std::string& error);

}  // namespace tavrelo::tool
