/*
 * Walks the arguments once from left to right, an option consuming the argument after it.
 */
#include "tool/tool_options.h"

#include <algorithm>

namespace quivex::tool {

std::optional<ParsedArguments> parseArguments(const Arguments& args, const std::vector<std::string>& known) {
    ParsedArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            parsed.positional.push_back(args[i]);
            continue;
        }
        const std::string name = args[i].substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end() || i + 1 >= args.size())
            return std::nullopt;
        // The next argument is the value even if it begins with "--"; a repeated option keeps its
        // last value.
        parsed.options[name] = args[++i];
    }
    return parsed;
}

}  // namespace quivex::tool
