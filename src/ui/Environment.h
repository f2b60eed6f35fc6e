// Values that flow down the view tree: the appearance, the text font and style, whether
// controls are enabled, control styles and sizes, and typed objects that a view's creator
// attaches (the settings store, say) for any view below to read.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "platform/AppKit.h"
#include "ui/Color.h"
#include "ui/Font.h"

namespace ui {

enum class ButtonStyle { automatic, bordered, plain, borderless };
enum class ControlSize { mini, small, regular, large };
enum class ToggleStyle { automatic, switchStyle, checkbox };

struct Environment {
    platform::Appearance appearance = platform::Appearance::aqua;
    Font font = Font::body();
    Color foreground = Color::primary();
    std::optional<int> lineLimit;
    bool enabled = true;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ControlSize controlSize = ControlSize::regular;
    ToggleStyle toggleStyle = ToggleStyle::automatic;
    bool inForm = false;  // controls inside a form take the form's row style

    // Typed objects, one per type.
    template <class T>
    void set(std::shared_ptr<T> object) { objects_[std::type_index(typeid(T))] = std::move(object); }
    template <class T>
    std::shared_ptr<T> get() const {
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace ui
