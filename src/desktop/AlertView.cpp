/*
 * Builds the alert and the About panel as hosting views whose closures put the view tree together.
 * Each closure holds its own copies of what it shows, so the caller's alert, options and icon need
 * not outlive the call. A button press leaves through `answer` as a response number; the About
 * panel has nothing to answer.
 */
#include "desktop/AlertView.h"

#include "ui/Symbols.h"

namespace desktop {

namespace {
constexpr double kAlertWidth = 300;
constexpr double kIconSize = 48;
}  // namespace

base::Image kestruneIcon() { return ui::symbolImage("menubar.rectangle", 48, base::FontWeight::regular); }

std::shared_ptr<ui::HostingView> makeAlertView(const platform::Alert& alert, base::Image icon,
                                               std::function<void(int)> answer) {
    // An alert without buttons still gets one, "OK", so that there is a way to answer it.
    auto buttons = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    return std::make_shared<ui::HostingView>([alert, icon, buttons, answer] {
        using namespace ui;
        std::vector<View> row;
        row.push_back(Spacer());
        // The first button is the default and sits at the trailing end.
        for (std::size_t i = buttons.size(); i-- > 0;) {
            // `i` is the button's place in the alert, not in the row: {"Delete", "Cancel"} is laid
            // out as spacer, Cancel, Delete, yet Delete answers NSAlertFirstButtonReturn and
            // Cancel one more.
            auto button = Button(buttons[i], [answer, i] { answer(platform::NSAlertFirstButtonReturn + int(i)); });
            if (i == 0) button = button.defaultAction();
            if (buttons[i] == "Cancel") button = button.cancelAction();
            row.push_back(button);
        }
        std::vector<View> column;
        if (alert.withApplicationIcon && !icon.isEmpty())
            column.push_back(Image(icon).resizable().aspectFit().frame(kIconSize, kIconSize));
        column.push_back(Text(alert.messageText).font(Font::headline()));
        if (!alert.informativeText.empty()) column.push_back(Text(alert.informativeText).font(Font::callout()));
        column.push_back(HStack(Alignment::center, 8, row).padding(Edge::top, 6));
        return VStack(Alignment::leading, 8, column).padding(20).frame(kAlertWidth);
    });
}

std::shared_ptr<ui::HostingView> makeAboutView(const platform::AboutPanelOptions& options, base::Image icon) {
    return std::make_shared<ui::HostingView>([options, icon] {
        using namespace ui;
        std::string version = "Version " + options.applicationVersion;
        // The second number is added only when it says something new: "1.2" with "34" gives
        // "Version 1.2 (34)", "1.2" with "1.2" just "Version 1.2".
        if (!options.version.empty() && options.version != options.applicationVersion) version += " (" + options.version + ")";
        std::vector<View> column = {Image(icon).resizable().aspectFit().frame(64, 64),
                                    Text(options.applicationName).font(Font::system(14, base::FontWeight::bold)),
                                    Text(version).font(Font::system(11)).foregroundStyle(Color::secondary())};
        if (!options.credits.empty()) column.push_back(Text(options.credits).font(Font::system(options.creditsFontSize)));
        return VStack(Alignment::center, 8, column).padding(20).frame(280);
    });
}

}  // namespace desktop
