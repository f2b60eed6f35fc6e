#include "viewer/InputTranslator.h"

#include "viewer/KeyMap.h"

#include <utility>

namespace viewer {

using platform::CGEvent;
using platform::CGEventType;
using platform::CGMouseButton;

// Storing the position here keeps pointer_ in step with each mouse event. The button field is left
// as CGEvent sets it up; callers that need another value set it afterwards.
CGEvent InputTranslator::mouse(CGEventType type, base::Point at, std::uint64_t flags) {
    CGEvent e;
    e.type = type;
    e.location = at;
    e.flags = flags;
    pointer_ = at;
    return e;
}

namespace {

// The key code of a press that only carries text, as for a character no key has.
constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// Whether a key press types: it has printable characters, and neither Command nor Control,
// which make it a shortcut.
bool types(const CGEvent& e) {
    if (e.flags & (platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl)) return false;
    if (e.characters.empty()) return false;
    unsigned char first = static_cast<unsigned char>(e.characters[0]);
    return first >= 0x20 && first != 0x7f;
}

}  // namespace

std::vector<CGEvent> InputTranslator::flush() {
    std::vector<CGEvent> out;
    if (typing_) {
        typing_->characters.clear();  // a dead key, or a key the layout gives no text
        out.push_back(*std::exchange(typing_, std::nullopt));
    }
    return out;
}

std::vector<CGEvent> InputTranslator::translate(const SDL_Event& event, std::uint16_t modifiers) {
    std::uint64_t flags = macFlags(modifiers);
    if (event.type == SDL_TEXTINPUT) return textEvent(event, flags);
    // Any other event comes after the text of the press before it, if there was any.
    std::vector<CGEvent> out = flush();
    textIsTheKeys_ = false;
    std::vector<CGEvent> more = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ? keyEvent(event, modifiers)
                                                                                     : pointerEvent(event, flags);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<CGEvent> InputTranslator::keyEvent(const SDL_Event& event, std::uint16_t modifiers) {
    auto key = macKey(event.key.keysym.scancode, event.key.keysym.sym, modifiers & KMOD_SHIFT);
    if (!key) return {};
    CGEvent e;
    e.type = event.type == SDL_KEYDOWN ? CGEventType::keyDown : CGEventType::keyUp;
    e.location = pointer_;
    e.flags = macFlags(modifiers);
    e.keyCode = key->keyCode;
    e.characters = key->characters;
    if (e.type == CGEventType::keyDown && types(e)) {
        typing_ = e;
        return {};
    }
    // A shortcut's own text, if SDL sends one, is the key's and not typed.
    textIsTheKeys_ = e.type == CGEventType::keyDown;
    return {e};
}

std::vector<CGEvent> InputTranslator::textEvent(const SDL_Event& event, std::uint64_t flags) {
    std::string text = event.text.text;
    if (typing_) {
        typing_->characters = text;
        return {*std::exchange(typing_, std::nullopt)};
    }
    if (std::exchange(textIsTheKeys_, false) || text.empty()) return {};
    CGEvent down;
    down.type = CGEventType::keyDown;
    down.location = pointer_;
    down.flags = flags;
    down.keyCode = kNoKeyCode;
    down.characters = text;
    CGEvent up = down;
    up.type = CGEventType::keyUp;
    return {down, up};
}

std::vector<CGEvent> InputTranslator::pointerEvent(const SDL_Event& event, std::uint64_t flags) {
    switch (event.type) {
        case SDL_MOUSEMOTION: {
            base::Point at = viewport_.toPoint({double(event.motion.x), double(event.motion.y)});
            // A held button makes the move a drag of that button, as on the Mac.
            CGEventType type = left_ ? CGEventType::leftMouseDragged
                               : right_ ? CGEventType::rightMouseDragged
                               : other_ ? CGEventType::otherMouseDragged
                                        : CGEventType::mouseMoved;
            return {mouse(type, at, flags)};
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            base::Point at = viewport_.toPoint({double(event.button.x), double(event.button.y)});
            CGEventType type;
            CGMouseButton button;
            if (event.button.button == SDL_BUTTON_LEFT) {
                left_ = down;
                type = down ? CGEventType::leftMouseDown : CGEventType::leftMouseUp;
                button = CGMouseButton::left;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                right_ = down;
                type = down ? CGEventType::rightMouseDown : CGEventType::rightMouseUp;
                button = CGMouseButton::right;
            } else if (event.button.button == SDL_BUTTON_MIDDLE) {
                other_ = down;
                type = down ? CGEventType::otherMouseDown : CGEventType::otherMouseUp;
                button = CGMouseButton::center;
            } else {
                return {};
            }
            CGEvent e = mouse(type, at, flags);
            e.button = button;
            return {e};
        }
        case SDL_MOUSEWHEEL: {
            // Positive is away from the user (scrolling up), as on the Mac.
            double dy = event.wheel.preciseY;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            if (dy == 0) return {};
            CGEvent e = mouse(CGEventType::scrollWheel, pointer_, flags);
            e.scrollDeltaY = dy;
            return {e};
        }
        case SDL_WINDOWEVENT: {
            // A window that loses the keyboard to another one gets no more input: release what
            // is held there, so that nothing in the virtual Mac stays in the middle of a drag.
            if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return {};
            std::vector<CGEvent> out;
            if (left_) out.push_back(mouse(CGEventType::leftMouseUp, pointer_, flags));
            if (right_) {
                out.push_back(mouse(CGEventType::rightMouseUp, pointer_, flags));
                out.back().button = CGMouseButton::right;
            }
            if (other_) {
                out.push_back(mouse(CGEventType::otherMouseUp, pointer_, flags));
                out.back().button = CGMouseButton::center;
            }
            left_ = right_ = other_ = false;
            return out;
        }
        default: return {};
    }
}

}  // namespace viewer
