// Typed values of the kind the platform hands back in dictionaries (the window list, bundle
// information): a missing key or a value of another type reads as absent, as callers check it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace base {

class Value;
// Raw bytes, as a data value of the user defaults.
struct Data {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Data&) const = default;
};
using Dict = std::map<std::string, Value>;
using Array = std::vector<Value>;

// A property-list-like value. Integers and doubles are distinct types, as the platform's
// numbers keep their type: a layer stored as an integer does not read as a double.
class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                 std::shared_ptr<const Dict>, std::shared_ptr<const Array>, Data>;

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(std::int64_t i) : v_(i) {}
    Value(std::uint32_t i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Dict d) : v_(std::make_shared<const Dict>(std::move(d))) {}
    Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    Value(Data d) : v_(std::move(d)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInt() const;
    // A number of either kind, as the platform's number objects answer doubleValue.
    std::optional<double> asNumber() const;
    const std::string* asString() const;
    const Dict* asDict() const;
    const Array* asArray() const;
    const Data* asData() const;

    const Storage& storage() const { return v_; }
    bool operator==(const Value& o) const;

private:
    Storage v_;
};

// Typed lookups in a dictionary; absent when the key is missing or the type differs.
std::optional<std::int64_t> intValue(const Dict& d, const std::string& key);
std::optional<double> numberValue(const Dict& d, const std::string& key);
std::optional<bool> boolValue(const Dict& d, const std::string& key);
std::optional<std::string> stringValue(const Dict& d, const std::string& key);
const Dict* dictValue(const Dict& d, const std::string& key);

}  // namespace base
