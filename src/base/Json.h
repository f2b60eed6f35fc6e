// JSON from outside, parsed without throwing: the value, or one line saying where and why it
// is not valid. nlohmann's parser throws a family of exceptions (a syntax error, a number too
// large for a double, …); every one of them ends here.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Expected.h"

namespace base {

struct JsonOptions {
    // An object that names a member twice is refused, naming the member, instead of keeping
    // the last value.
    bool refuseDuplicateMembers = false;
};

// Errors read "not valid JSON at byte 12", "apps[1].pid: number out of range",
// "apps[0].name: named twice" or "nested deeper than 128 levels".
Expected<nlohmann::json> parseJson(std::string_view text, JsonOptions options = {});

// The value as one line of JSON. Every text in it that is not valid UTF-8 (names and notes
// come from other processes and files) is repaired, each bad byte becoming U+FFFD, so that
// writing a value out never throws.
std::string jsonText(const nlohmann::json& value);

}  // namespace base
