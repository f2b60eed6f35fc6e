// The content of the standard About panel: the application's icon, its name, its version and
// the credits, centred one under the other.
#pragma once
#include "platform/AppKit.h"

namespace vmac::appkit {

class AboutPanelView : public platform::ContentView {
public:
    AboutPanelView(base::Image icon, platform::AboutPanelOptions options);

    // "Version 1.0 (1)"; just the application version when the build version is empty or the
    // same.
    std::string versionLine() const;
    const platform::AboutPanelOptions& options() const { return options_; }

    base::Size fittingSize() override;
    void setFrameSize(base::Size size) override { size_ = size; }
    void render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance appearance) override;
    bool mouseEvent(const platform::ViewMouseEvent&) override { return false; }
    bool keyEvent(const platform::ViewKeyEvent&) override { return false; }
    std::optional<std::string> tooltipAt(base::Point) override { return std::nullopt; }

private:
    base::Image icon_;
    platform::AboutPanelOptions options_;
    base::Size size_;
};

}  // namespace vmac::appkit
