// The kit's own windows drawn with the ui toolkit: a modal alert (icon, message, informative
// text, buttons; Return answers the first, Escape a "Cancel"), the About panel, and the
// program's icon that both show.
#pragma once
#include <functional>
#include <memory>

#include "platform/AppKit.h"
#include "ui/HostingView.h"

namespace desktop {

// `answer` gets NSAlertFirstButtonReturn for the first button, one more for each next.
std::shared_ptr<ui::HostingView> makeAlertView(const platform::Alert& alert, base::Image icon,
                                               std::function<void(int response)> answer);
std::shared_ptr<ui::HostingView> makeAboutView(const platform::AboutPanelOptions& options, base::Image icon);
base::Image kestruneIcon();

}  // namespace desktop
