// The command line's options, for each of the program's modes: every option by its spelling,
// the value it takes, its line of --help and how it sets the mode's options; parsed with the
// same rules everywhere (`--option value` or `--option=value`, each option once, no option
// where a value belongs, pairs that ask for different things refused).
#pragma once
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Expected.h"

namespace kestrune::cli {

template <class Options>
struct OptionSpec {
    const char* name;
    const char* value;  // what the value is, for --help; none for a switch
    const char* help;
    std::function<void(Options&, const std::string& value)> set;
};

using Conflict = std::pair<const char*, const char*>;

// The options of `args` (the program's name and mode left out), or the one line that says what
// is wrong with them. `given` (optional) gets the options that were given.
template <class Options>
base::Expected<Options> parse(const std::vector<std::string>& args, const std::vector<OptionSpec<Options>>& specs,
                              std::span<const Conflict> conflicts, std::set<std::string>* givenOut = nullptr) {
    auto fail = [](std::string why) { return base::Expected<Options>::failure(std::move(why)); };
    Options o;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-h") arg = "--help";
        // `--option=value` gives the value in the same word; the value may then be anything.
        std::optional<std::string> attached;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto known = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec<Options>& s) { return arg == s.name; });
        if (known == specs.end()) {
            if (arg.rfind("-", 0) == 0) return fail("unknown option " + arg);
            return fail("unexpected argument " + arg);
        }
        if (!given.insert(arg).second) return fail("option " + arg + " given twice");
        if (!known->value && attached) return fail("option " + arg + " takes no value");
        std::string value;
        if (known->value) {
            auto missing = [&] { return fail("option " + arg + " needs a value (" + known->value + ")"); };
            if (attached) {
                if (attached->empty()) return missing();
                value = *attached;
            } else {
                // A following word that is itself an option means the value was left out.
                if (i + 1 >= args.size() || std::string_view(args[i + 1]).rfind("--", 0) == 0) return missing();
                value = args[++i];
            }
        }
        known->set(o, value);
    }
    for (const auto& [a, b] : conflicts)
        if (given.count(a) && given.count(b)) return fail(std::string(a) + " and " + b + " cannot be used together");
    if (givenOut) *givenOut = std::move(given);
    return o;
}

// --help's text: the usage lines, then one line per option.
template <class Options>
std::string helpText(const std::string& usage, const std::vector<OptionSpec<Options>>& specs) {
    std::string text = usage;
    for (const auto& option : specs) {
        std::string left = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        text += left + option.help + "\n";
    }
    return text;
}

}  // namespace kestrune::cli
