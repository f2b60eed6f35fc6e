// Builds the platform's typed values out of fuzzer bytes: dictionaries whose keys are mostly
// the ones the code looks up, with values of every type (the right one often enough for the
// code to get past its first checks), nested a few levels deep.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "base/Value.h"

namespace fuzzing {

// Strings are kept short enough that a few dozen values fit in one input.
constexpr std::size_t kMaxString = 64;
constexpr int kMaxDepth = 3;

inline std::string pick(FuzzedDataProvider& in, std::initializer_list<const char*> choices) {
    std::vector<const char*> list(choices);
    return list[in.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)];
}

// A double, with the awkward ones (NaN, infinities, negative zero, huge) well represented.
inline double number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return in.ConsumeBool() ? std::numeric_limits<double>::infinity()
                                        : -std::numeric_limits<double>::infinity();
        case 2: return -0.0;
        case 3: return in.ConsumeFloatingPoint<double>();
        default: return in.ConsumeIntegralInRange(-64, 2048) + in.ConsumeIntegralInRange(0, 3) / 4.0;
    }
}

inline std::int64_t integer(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: return in.ConsumeIntegral<std::int64_t>();
        case 1: return in.ConsumeBool() ? std::numeric_limits<std::int64_t>::min()
                                        : std::numeric_limits<std::int64_t>::max();
        case 2: return std::int64_t{std::numeric_limits<std::uint32_t>::max()} + in.ConsumeIntegralInRange(-1, 1);
        default: return in.ConsumeIntegralInRange<std::int64_t>(-8, 600);
    }
}

base::Value value(FuzzedDataProvider& in, int depth);

inline base::Dict dict(FuzzedDataProvider& in, std::initializer_list<const char*> keys, int depth) {
    base::Dict d;
    int members = in.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < members && in.remaining_bytes() > 0; ++i) {
        std::string key = in.ConsumeBool() ? pick(in, keys) : in.ConsumeRandomLengthString(kMaxString);
        d[key] = value(in, depth + 1);
    }
    return d;
}

// Any value; dictionaries inside use the bounds' keys, so that a bounds dictionary can form.
inline base::Value value(FuzzedDataProvider& in, int depth) {
    int kinds = depth >= kMaxDepth ? 5 : 8;
    switch (in.ConsumeIntegralInRange(0, kinds - 1)) {
        case 0: return {};
        case 1: return in.ConsumeBool();
        case 2: return integer(in);
        case 3: return number(in);
        case 4: return in.ConsumeRandomLengthString(kMaxString);
        case 5: return dict(in, {"X", "Y", "Width", "Height"}, depth);
        case 6: {
            base::Array a;
            int n = in.ConsumeIntegralInRange(0, 4);
            for (int i = 0; i < n; ++i) a.push_back(value(in, depth + 1));
            return a;
        }
        default: return base::Data{in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 16))};
    }
}

}  // namespace fuzzing
