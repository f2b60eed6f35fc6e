#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Defaults.h"

namespace fs = std::filesystem;

namespace {

// The parts one after another; appended, as GCC 12 warns falsely on chains of operator+.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
}

// A binary property list of the given objects (object 0 at the top), with four-byte
// references and offsets.
std::string binaryPlist(const std::vector<std::string>& objects) {
    auto bigEndian = [](std::uint64_t n, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i) out += static_cast<char>(n >> (8 * i) & 0xFF);
        return out;
    };
    std::string out = "bplist00";
    std::string table;
    for (const auto& o : objects) {
        table += bigEndian(out.size(), 4);
        out += o;
    }
    std::uint64_t tableAt = out.size();
    return joined({out, table, std::string(6, '\0'), "\x04\x04", bigEndian(objects.size(), 8), bigEndian(0, 8),
                   bigEndian(tableAt, 8)});
}

std::string ref(std::uint32_t object) {
    return {static_cast<char>(object >> 24), static_cast<char>(object >> 16 & 0xFF), static_cast<char>(object >> 8 & 0xFF),
            static_cast<char>(object & 0xFF)};
}

// {"k": [[…]]}: `levels` arrays below the dictionary, each holding the next `times` times, the
// last holding false.
std::string nestedBinary(std::size_t levels, int times) {
    std::vector<std::string> objects = {joined({"\xD1", ref(1), ref(2)}), "\x51k"};
    for (std::size_t i = 0; i < levels; ++i) {
        std::string array(1, static_cast<char>(0xA0 + times));
        for (int t = 0; t < times; ++t) array += ref(objects.size() + 1);
        objects.push_back(array);
    }
    objects.push_back("\x08");
    return binaryPlist(objects);
}

// {"k": [top of chain 0, top of chain 1, …]}: `chains` chains of `levels` arrays, each but the
// first ending in an array holding the top of the one before, so that the last nests
// chains × levels deep while each alone nests `levels`.
std::string chainedBinary(std::uint32_t chains, std::uint32_t levels) {
    const std::uint32_t first = 3, falseObject = first + chains * levels;
    std::string top = joined({"\xAF\x12", ref(chains)});  // a count beyond 14: an integer object follows
    for (std::uint32_t c = 0; c < chains; ++c) top += ref(first + c * levels);
    std::vector<std::string> objects = {joined({"\xD1", ref(1), ref(2)}), "\x51k", top};
    for (std::uint32_t c = 0; c < chains; ++c)
        for (std::uint32_t l = 0; l < levels; ++l) {
            std::uint32_t next = l + 1 < levels ? first + c * levels + l + 1 : c == 0 ? falseObject : first + (c - 1) * levels;
            objects.push_back(joined({"\xA1", ref(next)}));
        }
    objects.push_back("\x08");
    return binaryPlist(objects);
}

// {"k": [[…]]} as XML, each array opened with `open`.
std::string nestedXml(std::size_t levels, const std::string& open = "<array>") {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key>)";
    for (std::size_t i = 0; i < levels; ++i) out += open;
    out += "<false/>";
    for (std::size_t i = 0; i < levels; ++i) out += "</array>";
    return out + "</dict></plist>";
}

std::size_t depthOf(const base::Value& v) {
    std::size_t depth = 0;
    for (const base::Value* at = &v; at->asArray() && !at->asArray()->empty(); at = &at->asArray()->front()) ++depth;
    return depth;
}

}  // namespace

// libplist's binary parser and plist_free recurse once per level, copy an object once for
// every reference to it, and abort on a text holding U+0000: a file that would make
// them do so is refused before it reaches them, and real nesting still reads.
TEST(Defaults, FilesNestedTooDeepOrGrowingOnReadAreRefused) {
    fs::path path = fs::temp_directory_path() / ("kestrune-defaults-shape-" + std::to_string(::getpid()) + ".plist");
    struct Case { const char* what; std::string contents; std::string error; };
    const Case cases[] = {
        {"binary, 200 000 arrays deep", nestedBinary(200000, 1), "nested deeper than 128 levels"},
        {"XML, 200 000 arrays deep", nestedXml(200000), "nested deeper than 128 levels"},
        {"XML, 100 000 deep behind comments", nestedXml(100000, "<array><!-- </array> -->"),
         "nested deeper than 128 levels"},
        {"binary, three chains of 60 arrays, each ending in the one before", chainedBinary(3, 60),
         "nested deeper than 128 levels"},
        {"binary, 40 arrays each holding the next twice", nestedBinary(40, 2), "holds more than 100000 values"},
        {"binary, 2 000 references to one text of 40 000 bytes", [] {
             std::string array = "\xAF\x11\x07\xD0";  // 2,000 references, all to object 3
             for (int i = 0; i < 2000; ++i) array += ref(3);
             std::string text = joined({"\x5F\x11\x9C\x40", std::string(40000, 'x')});
             return binaryPlist({joined({"\xD1", ref(1), ref(2)}), "\x51k", array, text});
         }(), "larger than 64 MB once read"},
        {"binary, an array holding itself", binaryPlist({joined({"\xD1", ref(1), ref(2)}), "\x51k", joined({"\xA1", ref(2)})}),
         "not a property list"},
        {"binary, a UTF-16 value holding U+0000",
         binaryPlist({joined({"\xD1", ref(1), ref(2)}), "\x51k", std::string("\x63\0a\0\0\0b", 7)}),
         "a text holds a NUL character"},
        {"binary, a UTF-16 key holding U+0000",
         binaryPlist({joined({"\xD1", ref(1), ref(2)}), std::string("\x63\0a\0\0\0b", 7), "\x09"}),
         "a text holds a NUL character"},
        {"XML, a NUL byte in a string", nestedXml(1, std::string("<array><string>a\0b</string>", 27)),
         "a text holds a NUL character"},
        {"binary, 120 arrays deep", nestedBinary(120, 1), ""},
        {"XML, 100 arrays deep with attributes and comments", nestedXml(100, R"(<array a="</array>"><!-- -->)"), ""},
    };
    for (const auto& c : cases) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents; }
        auto read = base::readPlistFile(path.string());
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.what << ": " << read.error();
            EXPECT_EQ(depthOf((*read)["k"]), c.contents.starts_with("bplist") ? 120u : 100u) << c.what;
        } else {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error(), c.error) << c.what;
        }
    }
    fs::remove(path);
}

// What the program writes reads back, however its values share: libplist writes an equal value
// once and refers to it from every place it stands.
TEST(Defaults, NestedAndSharedValuesReadBackAsWritten) {
    fs::path path = fs::temp_directory_path() / ("kestrune-defaults-round-" + std::to_string(::getpid()) + ".plist");
    base::Value nested = base::Array{};
    for (int i = 0; i < 120; ++i) nested = base::Array{nested, base::Value("same")};
    base::Dict written{{"nested", nested}, {"many", base::Array(10000, base::Value(std::string(100, 'x')))}};
    ASSERT_TRUE(base::writePlistFileAtomically(path.string(), written));
    auto read = base::readPlistFile(path.string());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, written);
    fs::remove(path);
}
