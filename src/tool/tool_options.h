#pragma once
// Splits a subcommand's arguments into positional ones and "--name VALUE" options.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tool/commands.h"

namespace quivex::tool {

struct ParsedArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // without the leading "--"

    std::string option(const std::string& name) const {
        const auto found = options.find(name);
        return found == options.end() ? std::string() : found->second;
    }
};

// Empty on an option not in `known` or an option without its value.
std::optional<ParsedArguments> parseArguments(const Arguments& args, const std::vector<std::string>& known);

}  // namespace quivex::tool
