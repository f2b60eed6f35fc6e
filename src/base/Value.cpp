/*
 * Reads typed values out of a variant and out of dictionaries of such values. Each reader tests
 * which alternative is held and answers with nothing on a mismatch, so the dictionary lookups
 * treat a missing key and a wrong type alike. Pointers returned point into the value and last only
 * as long as what it holds.
 */
#include "base/Value.h"

namespace base {

std::optional<bool> Value::asBool() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
    if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asNumber() const {
    // The one reader that converts: an integer 25 reads as 25.0 here, while asInt gives nothing
    // for 25.0.
    if (auto i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

const std::string* Value::asString() const { return std::get_if<std::string>(&v_); }

const Dict* Value::asDict() const {
    if (auto d = std::get_if<std::shared_ptr<const Dict>>(&v_)) return d->get();
    return nullptr;
}

const Array* Value::asArray() const {
    if (auto a = std::get_if<std::shared_ptr<const Array>>(&v_)) return a->get();
    return nullptr;
}

const Data* Value::asData() const { return std::get_if<Data>(&v_); }

bool Value::operator==(const Value& o) const {
    // Integer 1 and double 1.0 differ here. Equal kinds also mean the other side's pointers below
    // are of the same alternative.
    if (v_.index() != o.v_.index()) return false;
    // Compares contents; the variant's own comparison would compare the shared pointers'
    // addresses.
    if (auto d = asDict()) return *d == *o.asDict();
    if (auto a = asArray()) return *a == *o.asArray();
    return v_ == o.v_;
}

static const Value* find(const Dict& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> intValue(const Dict& d, const std::string& key) {
    auto v = find(d, key);
    return v ? v->asInt() : std::nullopt;
}

std::optional<double> numberValue(const Dict& d, const std::string& key) {
    auto v = find(d, key);
    return v ? v->asNumber() : std::nullopt;
}

std::optional<bool> boolValue(const Dict& d, const std::string& key) {
    auto v = find(d, key);
    return v ? v->asBool() : std::nullopt;
}

std::optional<std::string> stringValue(const Dict& d, const std::string& key) {
    auto v = find(d, key);
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}

const Dict* dictValue(const Dict& d, const std::string& key) {
    auto v = find(d, key);
    return v ? v->asDict() : nullptr;
}

}  // namespace base
