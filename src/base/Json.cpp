#include "base/Json.h"

#include "base/Unicode.h"

#include <set>
#include <vector>

namespace base {

namespace {

using nlohmann::json;

// Levels of arrays and objects a text may nest. Scenarios and settings nest a handful; the
// parser itself does not recurse, but it and the path below keep a few hundred bytes a level,
// so a 16 MB scenario of brackets would take gigabytes.
constexpr std::size_t kMaxJsonDepth = 128;

// Where the parser is: the member or element it is reading, for error messages, and the
// members each open object has named so far.
class MemberPath {
public:
    struct Twice {
        std::string member;
    };
    struct TooDeep {};

    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open(false); break;
            case json::parse_event_t::array_start: open(true); break;
            case json::parse_event_t::key: {
                Frame& top = frames_.back();
                // Set before the duplicate check, so that where() names the repeated member
                // itself.
                top.key = parsed.get<std::string>();
                if (!top.named.insert(top.key).second && refuseDuplicates_) throw Twice{where()};
                break;
            }
            case json::parse_event_t::value: elementDone(); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // The closed container's frame goes first, so that it counts as one element of its
                // parent: after the object in [{}, 5] the array's index is 1.
                frames_.pop_back();
                elementDone();
                break;
        }
        return true;
    }

    explicit MemberPath(bool refuseDuplicates) : refuseDuplicates_(refuseDuplicates) {}

    // "apps[2].items[0].width"; empty at the top level.
    std::string where() const {
        std::string out;
        for (const auto& f : frames_) {
            // An object that has not named a member yet adds nothing, while a member whose name is
            // the empty string still counts as named.
            if (f.isArray) {
                out += "[" + std::to_string(f.index) + "]";
            } else if (!f.key.empty() || !f.named.empty()) {
                if (!out.empty()) out += '.';
                out += withVisibleControls(f.key);
            }
        }
        return out;
    }

private:
    struct Frame {
        bool isArray = false;
        // Elements finished so far, hence the index of the one being read.
        std::size_t index = 0;
        std::string key;
        std::set<std::string> named;
    };

    void open(bool isArray) {
        if (frames_.size() == kMaxJsonDepth) throw TooDeep{};
        frames_.emplace_back();
        frames_.back().isArray = isArray;
    }

    void elementDone() {
        // A value at the top level has no frame, and object members are tracked by key instead.
        if (!frames_.empty() && frames_.back().isArray) ++frames_.back().index;
    }

    bool refuseDuplicates_;
    std::vector<Frame> frames_;
};

std::string at(const std::string& where, const std::string& what) { return where.empty() ? what : where + ": " + what; }

}  // namespace

Expected<json> parseJson(std::string_view text, JsonOptions options) {
    MemberPath path(options.refuseDuplicateMembers);
    try {
        // The callback is copied into the parser; it reports through a reference.
        auto callback = [&path](int depth, json::parse_event_t event, json& parsed) {
            return path(depth, event, parsed);
        };
        return json::parse(text.begin(), text.end(), callback);
    } catch (const MemberPath::Twice& twice) {
        return Expected<json>::failure(at(twice.member, "named twice"));
    } catch (const MemberPath::TooDeep&) {
        return Expected<json>::failure("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } catch (const json::parse_error& e) {
        return Expected<json>::failure("not valid JSON at byte " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        return Expected<json>::failure(at(path.where(), "number out of range"));
    } catch (const json::exception& e) {
        return Expected<json>::failure(at(path.where(), e.what()));
    }
}

std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace base
