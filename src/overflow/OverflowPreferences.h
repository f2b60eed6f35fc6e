// The two preferences the overflow model follows, read each time they matter. The settings
// store answers them; the model only borrows it.
#pragma once

namespace kestrune {

class OverflowPreferences {
public:
    virtual bool onlyHiddenItems() const = 0;  // the picker lists only the hidden items
    virtual bool liveIcons() const = 0;        // the picker shows images captured from the menu bar

protected:
    ~OverflowPreferences() = default;
};

}  // namespace kestrune
