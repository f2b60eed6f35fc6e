#include "base/Defaults.h"

#include <sys/stat.h>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/File.h"

namespace base {

namespace {

// A preferences file holds a few settings and flags; real ones are a few kilobytes.
constexpr std::size_t kMaxPlistBytes = 4 * 1024 * 1024;
// Levels of arrays and dictionaries (in XML, of elements) a file may nest. Real preferences
// nest a handful; libplist's binary parser, plist_free and fromPlist below recurse once per
// level, so a deeper file is refused before it reaches them.
constexpr std::size_t kMaxPlistDepth = 128;
// What a binary file may grow to once read: libplist copies an object once for every reference
// to it, so a file of a few hundred bytes whose arrays each hold the next one twice stands for
// 2^n values. Each value counts kPlistValueCost bytes besides its text or data.
constexpr std::uint64_t kMaxPlistReadBytes = 16 * kMaxPlistBytes;
constexpr std::uint64_t kPlistValueCost = 64;
// Values a file may stand for once read (every reference to a shared value counting), as its
// depth is bounded: real preferences hold a few dozen, and libplist's reading and writing of a
// file grows faster than its count.
constexpr std::uint64_t kMaxPlistValues = 100'000;

using Shape = base::Expected<void>;

Shape tooDeep() { return Shape::failure("nested deeper than " + std::to_string(kMaxPlistDepth) + " levels"); }
Shape notAPlist() { return Shape::failure("not a property list"); }
Shape nulInText() { return Shape::failure("a text holds a NUL character"); }
Shape tooMany() { return Shape::failure("holds more than " + std::to_string(kMaxPlistValues) + " values"); }

// The objects of a binary property list as libplist reads them (the trailer, the offset table,
// each object's marker and length), to learn how deep it nests and how much it stands for
// without building it. An object several references share is measured once.
class BinaryShape {
public:
    explicit BinaryShape(std::string_view bytes) : bytes_(bytes) {}

    Shape check() {
        if (!readTrailer()) return notAPlist();
        state_.assign(objects_, State::unread);
        measures_.assign(objects_, Measure{});
        return walk();
    }

private:
    enum class State : std::uint8_t { unread, open, read };

    // What an object stands for once read: its cost in bytes, the levels of arrays and
    // dictionaries from it down (none for a leaf), and the values it holds with itself.
    struct Measure {
        std::uint64_t cost = 0, levels = 0, values = 1;
    };

    // An array or dictionary being read: where its references start, how many, the next to
    // follow, and what those followed so far measure with it.
    struct Open {
        std::uint64_t object, refs, count, next = 0;
        Measure measure{kPlistValueCost, 1, 1};
    };

    // A marker's length: its low four bits, or the integer object after it when they are all set.
    struct Length {
        std::uint64_t value, end;
    };

    std::optional<std::uint64_t> number(std::uint64_t at, std::uint64_t size) const {
        if (size < 1 || size > 8 || at > body_ || body_ - at < size) return std::nullopt;
        std::uint64_t n = 0;
        for (std::uint64_t i = 0; i < size; ++i) n = n << 8 | static_cast<std::uint8_t>(bytes_[at + i]);
        return n;
    }

    bool readTrailer() {
        if (bytes_.size() < 8 + 32) return false;
        body_ = bytes_.size() - 32;
        auto trailer = [this](std::uint64_t at, std::uint64_t size) {
            std::uint64_t n = 0;
            for (std::uint64_t i = 0; i < size; ++i) n = n << 8 | static_cast<std::uint8_t>(bytes_[body_ + at + i]);
            return n;
        };
        offsetSize_ = trailer(6, 1);
        refSize_ = trailer(7, 1);
        objects_ = trailer(8, 8);
        std::uint64_t root = trailer(16, 8), table = trailer(24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (objects_ == 0 || root >= objects_ || table > body_ || (body_ - table) / offsetSize_ < objects_) return false;
        table_ = table;
        root_ = root;
        return true;
    }

    std::optional<Length> length(std::uint64_t at) const {
        auto marker = number(at, 1);
        if (!marker) return std::nullopt;
        if ((*marker & 0x0F) != 0x0F) return Length{*marker & 0x0F, at + 1};
        auto intMarker = number(at + 1, 1);
        if (!intMarker || (*intMarker & 0xF0) != 0x10 || (*intMarker & 0x0F) > 3) return std::nullopt;
        std::uint64_t size = std::uint64_t{1} << (*intMarker & 0x0F);
        auto n = number(at + 2, size);
        if (!n) return std::nullopt;
        return Length{*n, at + 2 + size};
    }

    // Opens an array, set or dictionary to follow; a leaf, or an object read before, counts at once.
    Shape visit(std::uint64_t object) {
        if (state_[object] == State::open) return notAPlist();  // it holds itself
        if (state_[object] == State::read) return add(measures_[object]);
        auto at = number(table_ + object * offsetSize_, offsetSize_);
        auto marker = at ? number(*at, 1) : std::nullopt;
        if (!marker) return notAPlist();
        std::uint64_t kind = *marker >> 4;
        bool container = kind == 0xA || kind == 0xC || kind == 0xD;
        bool text = kind >= 0x4 && kind <= 0x7;
        if (!container && !text) return read(object, {kPlistValueCost, 0});
        auto len = length(*at);
        if (!len || len->value > bytes_.size()) return notAPlist();
        if (kind == 0x6) return utf16(object, *len);
        if (text) return read(object, {kPlistValueCost + len->value, 0});
        std::uint64_t count = kind == 0xD ? 2 * len->value : len->value;
        if (len->end > body_ || (body_ - len->end) / refSize_ < count) return notAPlist();
        if (open_.size() == kMaxPlistDepth) return tooDeep();
        state_[object] = State::open;
        open_.push_back({object, len->end, count});
        return {};
    }

    // libplist keeps a UTF-16 text's U+0000 in the middle of its UTF-8, and its own getters then
    // fail an assertion that ends the process: such a text is refused here.
    Shape utf16(std::uint64_t object, Length len) {
        if (len.end > body_ || (body_ - len.end) / 2 < len.value) return notAPlist();
        for (std::uint64_t i = 0; i < len.value; ++i)
            if (bytes_[len.end + 2 * i] == '\0' && bytes_[len.end + 2 * i + 1] == '\0')
                return nulInText();
        return read(object, {kPlistValueCost + 2 * len.value, 0});
    }

    Shape read(std::uint64_t object, Measure measure) {
        state_[object] = State::read;
        measures_[object] = measure;
        return add(measure);
    }

    // Adds what a child measures to the object holding it: the path down to the child's deepest
    // level must stay within the limit wherever the child stands.
    Shape add(Measure child) {
        if (open_.empty()) return {};
        Measure& m = open_.back().measure;
        m.cost += child.cost;
        m.levels = std::max(m.levels, child.levels + 1);
        if (open_.size() - 1 + m.levels > kMaxPlistDepth) return tooDeep();
        if (child.cost > kMaxPlistReadBytes || m.cost > kMaxPlistReadBytes)
            return Shape::failure("larger than " + std::to_string(kMaxPlistReadBytes >> 20) + " MB once read");
        m.values += child.values;
        if (child.values > kMaxPlistValues || m.values > kMaxPlistValues) return tooMany();
        return {};
    }

    // Depth first, the open objects on a stack of their own.
    Shape walk() {
        if (auto first = visit(root_); !first) return first;
        while (!open_.empty()) {
            Open& top = open_.back();
            if (top.next == top.count) {
                Open done = top;
                open_.pop_back();
                if (auto added = read(done.object, done.measure); !added) return added;
                continue;
            }
            auto ref = number(top.refs + top.next++ * refSize_, refSize_);
            if (!ref || *ref >= objects_) return notAPlist();
            if (auto next = visit(*ref); !next) return next;
        }
        return {};
    }

    std::string_view bytes_;
    std::uint64_t body_ = 0, table_ = 0, root_ = 0, objects_ = 0, offsetSize_ = 0, refSize_ = 0;
    std::vector<State> state_;
    std::vector<Measure> measures_;
    std::vector<Open> open_;
};

// How deep the elements of an XML file nest, read as libplist reads them: comments,
// processing instructions, CDATA and declarations skipped, quoted attribute values stepped over.
// A NUL byte, which XML never holds, is refused first: libplist would keep it inside a text or
// a key, and fail an assertion reading it back.
Shape checkXmlShape(std::string_view xml) {
    if (xml.find('\0') != std::string_view::npos) return nulInText();
    std::size_t depth = 0;
    std::uint64_t elements = 0;  // a dictionary's values come with a key element each
    auto skipPast = [&xml](std::size_t from, std::string_view end) {
        auto found = xml.find(end, from);
        return found == std::string_view::npos ? xml.size() : found + end.size();
    };
    for (std::size_t i = xml.find('<'); i < xml.size(); i = xml.find('<', i)) {
        std::string_view rest = xml.substr(i);
        if (rest.starts_with("<!--")) { i = skipPast(i + 4, "-->"); continue; }
        if (rest.starts_with("<![CDATA[")) { i = skipPast(i + 9, "]]>"); continue; }
        if (rest.starts_with("<?")) { i = skipPast(i + 2, "?>"); continue; }
        if (rest.starts_with("<!")) { i = skipPast(i + 2, ">"); continue; }
        if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            i = skipPast(i + 2, ">");
            continue;
        }
        std::size_t end = i + 1;
        while (end < xml.size() && xml[end] != '>') end = xml[end] == '"' ? skipPast(end + 1, "\"") : end + 1;
        if (end >= xml.size()) return {};  // an unclosed tag: libplist refuses the file
        if (xml[end - 1] != '/' && ++depth > kMaxPlistDepth) return tooDeep();
        if (++elements > 2 * kMaxPlistValues) return tooMany();
        i = end + 1;
    }
    return {};
}

// Refuses, before libplist parses it, a file that would nest too deep, grow too large or hold a
// NUL in a text.
Shape checkShape(std::string_view bytes) {
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) return BinaryShape(bytes).check();
    return checkXmlShape(bytes);
}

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
    return plist_new_string("");
}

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
            // With the iterator: libplist finds an element by its index from the front.
            base::Array out;
            out.reserve(plist_array_get_size(p));
            plist_array_iter it = nullptr;
            plist_array_new_iter(p, &it);
            for (plist_t item = nullptr;;) {
                plist_array_next_item(p, it, &item);
                if (!item) break;
                out.push_back(fromPlist(item));
            }
            free(it);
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
    if (auto shape = checkShape(bytes); !shape) return Read::failure(shape.error());
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return Read::failure("not a property list");
    auto out = Read::failure("not a dictionary at the top");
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
    auto written = base::writeFileAtomically(path, std::string_view(bin, len));
    free(bin);
    return written;
}

std::string Defaults::pathFor(const std::string& domain) const { return dir_ + "/" + domain + ".plist"; }

base::Dict& Defaults::loaded(const std::string& domain) {
    auto it = domains_.find(domain);
    if (it != domains_.end()) return it->second;
    const std::string path = pathFor(domain);
    auto read = readPlistFile(path);
    if (read) return domains_[domain] = std::move(*read);
    // A file that is there but cannot be read may still hold what the user set: it goes aside
    // (a link to it: the link) before the first write replaces it. A missing or empty file, a
    // folder or a device holds nothing to keep, and is left where it is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const std::string aside = path + ".unreadable";
        if (::rename(path.c_str(), aside.c_str()) == 0) setAside_[domain] = {aside, read.error()};
    }
    return domains_[domain] = base::Dict{};
}

std::optional<Defaults::SetAside> Defaults::takeSetAside(const std::string& domain) {
    std::lock_guard lock(mutex_);
    auto it = setAside_.find(domain);
    if (it == setAside_.end()) return std::nullopt;
    SetAside aside = std::move(it->second);
    setAside_.erase(it);
    return aside;
}

void Defaults::write(const std::string& domain) {
    unsaved_[domain] = !writePlistFileAtomically(pathFor(domain), domains_[domain]).ok();
}

base::Expected<void> Defaults::synchronize(const std::string& domain) {
    std::lock_guard lock(mutex_);
    auto it = unsaved_.find(domain);
    if (it == unsaved_.end() || !it->second) return {};
    auto written = writePlistFileAtomically(pathFor(domain), domains_[domain]);
    unsaved_[domain] = !written.ok();
    return written;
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
    if (d.erase(key)) write(domain);
}

base::Dict Defaults::domain(const std::string& domain) {
    std::lock_guard lock(mutex_);
    return loaded(domain);
}

void Defaults::reload() {
    std::lock_guard lock(mutex_);
    domains_.clear();
    unsaved_.clear();
}

}  // namespace base
