/*
 * Keeps preference domains in memory and on disk: a domain is loaded from its property list when
 * first asked for, served from a map after that, and written back whole when it changes. The free
 * functions convert between base::Value trees and libplist nodes and release what libplist
 * allocates. The public methods that touch the maps take mutex_ and then call loaded and write,
 * which do not lock themselves. A failed write is only noted in unsaved_, where synchronize finds
 * it and tries again.
 */
#include "vmac/Defaults.h"

#include <plist/plist.h>

#include <cstdlib>
#include <vector>

#include "base/File.h"

namespace vmac {

namespace {

// A preferences file holds a few settings and flags; real ones are a few kilobytes.
constexpr std::size_t kMaxPlistBytes = 4 * 1024 * 1024;

// Builds a new tree that the caller must free. A child handed to a dictionary or array belongs to
// that container, so freeing the root frees it all.
plist_t toPlist(const base::Value& v) {
    const auto& s = v.storage();
    if (auto b = std::get_if<bool>(&s)) return plist_new_bool(*b);
    if (auto i = std::get_if<std::int64_t>(&s)) return plist_new_uint(static_cast<uint64_t>(*i));
    if (auto d = std::get_if<double>(&s)) return plist_new_real(*d);
    if (auto str = std::get_if<std::string>(&s)) return plist_new_string(str->c_str());
    if (auto data = std::get_if<base::Data>(&s))
        return plist_new_data(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    if (auto dict = v.asDict()) {
        plist_t p = plist_new_dict();
        for (auto& [k, val] : *dict) plist_dict_set_item(p, k.c_str(), toPlist(val));
        return p;
    }
    if (auto arr = v.asArray()) {
        plist_t p = plist_new_array();
        for (auto& val : *arr) plist_array_append_item(p, toPlist(val));
        return p;
    }
    // Any other kind still needs a node for the container calls above; it reads back as a string.
    return plist_new_string("");
}

// Copies the node and everything under it, so the result outlives plist_free on the root. Node
// kinds without a case, such as dates, come back as a default Value.
base::Value fromPlist(plist_t p) {
    switch (plist_get_node_type(p)) {
        case PLIST_BOOLEAN: { uint8_t b = 0; plist_get_bool_val(p, &b); return base::Value(b != 0); }
        case PLIST_UINT: { uint64_t i = 0; plist_get_uint_val(p, &i); return base::Value(static_cast<std::int64_t>(i)); }
        case PLIST_REAL: { double d = 0; plist_get_real_val(p, &d); return base::Value(d); }
        case PLIST_STRING: {
            char* c = nullptr;
            plist_get_string_val(p, &c);
            std::string s = c ? c : "";
            free(c);
            return base::Value(s);
        }
        case PLIST_DATA: {
            char* c = nullptr;
            uint64_t n = 0;
            plist_get_data_val(p, &c, &n);
            base::Data d;
            if (c) d.bytes.assign(c, c + n);
            free(c);
            return base::Value(d);
        }
        case PLIST_DICT: {
            base::Dict out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(p, &it);
            char* key = nullptr;
            plist_t val = nullptr;
            // A null value marks the end. The key is a new allocation on each round and is freed
            // here; the value still belongs to the dictionary and is not.
            while (true) {
                plist_dict_next_item(p, it, &key, &val);
                if (!val) break;
                out[key ? key : ""] = fromPlist(val);
                free(key);
                key = nullptr;
            }
            free(it);
            return base::Value(out);
        }
        case PLIST_ARRAY: {
            base::Array out;
            for (uint32_t i = 0; i < plist_array_get_size(p); ++i) out.push_back(fromPlist(plist_array_get_item(p, i)));
            return base::Value(out);
        }
        default: return base::Value();
    }
}

}  // namespace

base::Expected<base::Dict> readPlistFile(const std::string& path) {
    using Read = base::Expected<base::Dict>;
    auto file = base::readRegularFile(path, kMaxPlistBytes);
    if (!file) return Read::failure(file.error());
    const std::string& bytes = *file;
    if (bytes.empty()) return Read::failure("empty");
    plist_t root = nullptr;
    // kMaxPlistBytes keeps the size far below the limit of uint32_t, so the cast loses nothing.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return Read::failure("not a property list");
    auto out = Read::failure("not a dictionary at the top");
    // The dictionary is copied out before the tree is freed; any other top node leaves the failure
    // in place.
    if (plist_get_node_type(root) == PLIST_DICT) out = *fromPlist(root).asDict();
    plist_free(root);
    return out;
}

base::Expected<void> writePlistFileAtomically(const std::string& path, const base::Dict& dict) {
    plist_t root = toPlist(base::Value(dict));
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    plist_free(root);
    if (!bin) return base::Expected<void>::failure("could not be encoded");
    // The view only borrows bin, so the buffer has to stay until the write has returned.
    auto written = base::writeFileAtomically(path, std::string_view(bin, len));
    free(bin);
    return written;
}

std::string Defaults::pathFor(const std::string& domain) const { return dir_ + "/" + domain + ".plist"; }

// Needs mutex_ held. A file that fails to read is cached as an empty dictionary, so it is not
// tried again before reload. The reference points into the map and holds until reload clears it.
base::Dict& Defaults::loaded(const std::string& domain) {
    auto it = domains_.find(domain);
    if (it != domains_.end()) return it->second;
    return domains_[domain] = readPlistFile(pathFor(domain)).valueOr(base::Dict{});
}

// Needs mutex_ held and the domain loaded: otherwise domains_[domain] would create an empty
// dictionary and write that over the file.
void Defaults::write(const std::string& domain) {
    unsaved_[domain] = !writePlistFileAtomically(pathFor(domain), domains_[domain]).ok();
}

bool Defaults::synchronize(const std::string& domain) {
    std::lock_guard lock(mutex_);
    auto it = unsaved_.find(domain);
    // A domain never written, or whose last write succeeded, counts as synchronized without
    // touching the disk.
    if (it == unsaved_.end() || !it->second) return true;
    write(domain);
    return !unsaved_[domain];
}

std::optional<base::Value> Defaults::get(const std::string& domain, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& d = loaded(domain);
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return it->second;
}

void Defaults::set(const std::string& domain, const std::string& key, base::Value value) {
    std::lock_guard lock(mutex_);
    loaded(domain)[key] = std::move(value);
    write(domain);
}

void Defaults::remove(const std::string& domain, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& d = loaded(domain);
    // Removing a key that is not there writes nothing.
    if (d.erase(key)) write(domain);
}

base::Dict Defaults::domain(const std::string& domain) {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is still held.
    return loaded(domain);
}

void Defaults::reload() {
    std::lock_guard lock(mutex_);
    domains_.clear();
    // Goes together with the cache: a mark left behind would make synchronize write a domain that
    // is no longer loaded.
    unsaved_.clear();
}

}  // namespace vmac
