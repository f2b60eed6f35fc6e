#include "viewer/InputTranslator.h"

#include "sdl/KeyMap.h"

namespace viewer {

using platform::CGEvent;
using platform::CGEventType;
using platform::CGMouseButton;

CGEvent InputTranslator::mouse(CGEventType type, base::Point at, std::uint64_t flags) {
    CGEvent e;
    e.type = type;
    e.location = at;
    e.flags = flags;
    pointer_ = at;
    return e;
}

std::vector<CGEvent> InputTranslator::translate(const SDL_Event& event, std::uint16_t modifiers) {
    std::uint64_t flags = sdl::macFlags(modifiers);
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
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            auto key = sdl::macKey(event.key.keysym.scancode, event.key.keysym.sym, modifiers & KMOD_SHIFT);
            if (!key) return {};
            CGEvent e;
            e.type = event.type == SDL_KEYDOWN ? CGEventType::keyDown : CGEventType::keyUp;
            e.location = pointer_;
            e.flags = flags;
            e.keyCode = key->keyCode;
            e.characters = key->characters;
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
