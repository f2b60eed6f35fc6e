// Renders every kind of view of the toolkit to PNG, in the light and the dark appearance:
// ui-gallery OUTDIR writes OUTDIR/<kind>-light.png and OUTDIR/<kind>-dark.png.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Image.h"
#include "runtime/Runtime.h"
#include "ui/Bitmaps.h"
#include "ui/HostingView.h"
#include "ui/Scope.h"
#include "ui/Symbols.h"
#include "ui/View.h"

using namespace ui;
using base::FontWeight;

// Fontconfig's caches live as long as the process; the address-sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Pixels per point, used both for the saved pages and for the timed picker frame. The picker page
// is 460 points wide, so the 920 pixel target at the end of main depends on this value being 2.
constexpr double kScale = 2;

// One line of the gallery. The name becomes the stem of the two file names, and body is handed to
// a new HostingView for each appearance, so it must be callable more than once and should give the
// same view each time.
struct Page {
    std::string name;
    std::function<View()> body;
    std::optional<base::Size> size;  // none: the fitting size
    // Called once per appearance, after the host has its size and has appeared and before the
    // snapshot, so it can look up frames and send events. Null on pages that are drawn as they
    // stand.
    std::function<void(HostingView&)> prepare;
};

// A striped bitmap standing in for a captured menu bar icon.
base::Image capturedImage() {
    // Measured in pixels: 44 × 32 here is twice the 22 × 16 points given to the image at the end,
    // which makes it a two-pixels-per-point capture.
    base::Bitmap b = base::Bitmap::rgba(44, 32);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // Four bytes a pixel, red first. Each row starts from row(y), so the loop does not
            // depend on the bitmap's stride.
            std::uint8_t* p = b.row(y) + 4 * x;
            // An ellipse around (22, 16) with half-axes of 20 and about 13.4 pixels. The divisors
            // are doubles on purpose: at (40, 24) the sum is 0.81 + 0.36, which is outside, while
            // integer division would give 0 + 0 and fill the corners.
            bool inside = (x - 22) * (x - 22) / 400.0 + (y - 16) * (y - 16) / 180.0 < 1;
            if (!inside) continue;
            // Neither ramp can wrap a byte, even without the ellipse: red reaches at most 60 + 4 ×
            // 43 = 232 and green 120 + 3 × 31 = 213. A larger bitmap needs gentler slopes.
            p[0] = static_cast<std::uint8_t>(60 + 4 * x);
            p[1] = static_cast<std::uint8_t>(120 + 3 * y);
            p[2] = 220;
            // Full opacity, so the colour bytes read the same whether alpha is taken as
            // premultiplied or straight.
            p[3] = 255;
        }
    return base::Image::fromBitmap(b, {22, 16});
}

// The program's own status icon: drawn in code.
base::Image drawnIcon() {
    auto d = std::make_shared<base::Drawing>();
    d->size = {18, 18};
    // The braces give the fields not set below their default values; the dots further down do the
    // same.
    base::DrawingOp frame{};
    frame.kind = base::DrawingOp::Kind::strokeRoundedRect;
    // In an 18 point square this box spans 2 to 16 across and 4 to 14 down, which leaves room at
    // the edges for the 1.5 point stroke.
    frame.rect = {2, 4, 14, 10};
    frame.radiusX = frame.radiusY = 2.5;
    frame.lineWidth = 1.5;
    d->ops.push_back(frame);
    // The numbers are the centres of the dots. Each is 2 points across, so x - 1 is its left edge;
    // the middle one covers 8 to 10 both ways and sits at the centre of the icon.
    for (double x : {6.0, 9.0, 12.0}) {
        base::DrawingOp dot{};
        dot.kind = base::DrawingOp::Kind::fillEllipse;
        dot.rect = {x - 1, 8, 2, 2};
        d->ops.push_back(dot);
    }
    base::Image img;
    img.kind = base::ImageKind::drawn;
    img.size = {18, 18};
    // A template takes its colour from the view around it. The images page shows this by drawing
    // the icon once as it is and once in the accent colour.
    img.isTemplate = true;
    img.drawing = d;
    return img;
}

// Carries no pixels, only the kind and the bundle identifier from which an icon has to be found
// when it is drawn. The 32 point size is what pages start from before they fit it into smaller
// frames.
base::Image appIcon(const std::string& bundle) {
    base::Image img;
    img.kind = base::ImageKind::appIcon;
    img.size = {32, 32};
    img.bundleIdentifier = bundle;
    return img;
}

View caption(const std::string& s) { return Text(s).font(Font::caption()).foregroundStyle(Color::secondary()); }

// The padding is applied before the frame, so the 360 points include the margins and leave 360 - 2
// × 16 = 328 for the stacks. The other pages that end in padding and a frame work the same way.
View stacksPage() {
    // The frame comes before the background, so the tint covers the whole w × h box and not just
    // the text. That makes the box edges, and with them the alignment, visible.
    auto box = [](const std::string& s, double w, double h) {
        return Text(s).font(Font::caption()).frame(w, h).background(RoundedRectangle(5), Color::accent().opacity(0.18));
    };
    return VStack(Alignment::leading, 10, {
        caption("VStack leading, 6 apart"),
        VStack(Alignment::leading, 6, {box("one", 60, 20), box("two", 100, 20), box("three", 80, 20)}),
        Divider(),
        caption("HStack centred, spacer between"),
        HStack(Alignment::center, 8, {box("A", 40, 30), box("B", 40, 18), Spacer(), box("C", 60, 24)}),
        Divider(),
        caption("HStack top / bottom alignment"),
        HStack(Alignment::top, 6, {box("top", 50, 40), box("t", 30, 20), box("t", 30, 12)}),
        HStack(Alignment::bottom, 6, {box("bottom", 50, 40), box("b", 30, 20), box("b", 30, 12)}),
        Divider(),
        caption("ZStack, overlay"),
        ZStack(Alignment::bottomTrailing, {box("", 120, 40), Text("corner").font(Font::caption2()).padding(4)}),
    }).padding(16).frame(360);
}

View textPage() {
    // The same string goes through the wrapping, two-line and one-line samples. It has to stay
    // longer than two caption lines at this page width, or the limits would have nothing to cut.
    const std::string longText = "Drag rows to reorder, then Apply: the real icons are moved for you. "
                                 "Items behind the notch can't be dragged, but others can be placed around them.";
    return VStack(Alignment::leading, 8, {
        Text("Body — The quick brown fox"),
        Text("Callout — The quick brown fox").font(Font::callout()),
        Text("Caption — The quick brown fox").font(Font::caption()),
        Text("Caption 2 — The quick brown fox").font(Font::caption2()),
        Text("Headline — The quick brown fox").font(Font::headline()),
        Text("System 16 semibold").font(Font::system(16, FontWeight::semibold)),
        HStack(Alignment::center, 10, {
            Text("primary"), Text("secondary").foregroundStyle(Color::secondary()),
            Text("tertiary").foregroundStyle(Color::tertiary()), Text("red").foregroundStyle(Color::red()),
            Text("green").foregroundStyle(Color::green()), Text("orange").foregroundStyle(Color::orange()),
        }),
        Divider(),
        caption("Wrapping, fixed vertically"),
        Text(longText).font(Font::callout()).foregroundStyle(Color::secondary()).fixedSize(false, true),
        caption("Two lines at most"),
        Text(longText).font(Font::caption()).lineLimit(2),
        caption("One line, tail truncation"),
        Text(longText).lineLimit(1),
    }).padding(16).frame(380);
}

View imagesPage() {
    std::vector<View> symbols;
    for (const char* s : {"wifi", "battery.100percent", "clock", "switch.2", "magnifyingglass", "keyboard",
                          "gearshape", "hourglass", "checkmark.circle", "cloud", "music_note"})
        symbols.push_back(Image::system(s).font(Font::system(16, FontWeight::medium)));
    // The captured icon is 22 × 16 points, a ratio of 1.375. Fitted in 110 × 30 it is limited by
    // the height and comes out 41.25 wide, with the stroked rectangle showing the unused space; 22
    // × 16 fits exactly, and the last one has no frame at all.
    return VStack(Alignment::leading, 10, {
        caption("Symbols at 16 medium, template in primary"),
        HStack(Alignment::center, 12, symbols),
        caption("Named colours and secondary"),
        HStack(Alignment::center, 12, {
            Image::system("checkmark.circle.fill").foregroundStyle(Color::green()),
            Image::system("exclamationmark.triangle.fill").foregroundStyle(Color::orange()),
            Image::system("photo.badge.exclamationmark").foregroundStyle(Color::secondary()),
            Image::system("line.3.horizontal").foregroundStyle(Color::tertiary()),
        }).font(Font::system(18)),
        caption("Captured bitmap, resizable aspect fit in 110 × 30, 22 × 16, and its own size"),
        HStack(Alignment::center, 12, {
            Image(capturedImage()).resizable().aspectFit().frame(110, 30).background(Rectangle().stroke(Color::separator())),
            Image(capturedImage()).resizable().aspectFit().frame(22, 16),
            Image(capturedImage()),
        }),
        caption("Drawn in code (template), app icons at 22 and 32"),
        HStack(Alignment::center, 12, {
            Image(drawnIcon()).frame(18, 18),
            Image(drawnIcon()).foregroundStyle(Color::accent()),
            Image(appIcon("com.example.cloudy")).resizable().aspectFit().frame(22, 22),
            Image(appIcon("com.example.weather")).resizable().aspectFit().frame(32, 32),
            Image(appIcon("org.example.notes")).resizable().aspectFit().frame(32, 32),
        }),
    }).padding(16).frame(400);
}

// The actions are empty because the page is only drawn. Hovering is imitated as well: the footer
// row gets the same 0.12 primary tint that itemCell uses for a hovered cell.
View buttonsPage() {
    return VStack(Alignment::leading, 12, {
        HStack(Alignment::center, 8, {Button("Refresh", [] {}), Button("Revert", [] {}).disabled(), Button("Apply", [] {}).defaultAction()}),
        HStack(Alignment::center, 8, {Button("Refresh", [] {}).disabled(), Button("Apply", [] {}).defaultAction().disabled()}),
        HStack(Alignment::center, 8, {Button("Allow…", [] {}).controlSize(ControlSize::small), Button("Grant…", [] {}).controlSize(ControlSize::small).defaultAction(),
                                      Button("Mini", [] {}).controlSize(ControlSize::mini)}),
        HStack(Alignment::center, 6, {Image::system("gearshape").font(Font::system(12, FontWeight::medium)),
                                      Text("Settings…").font(Font::callout()), Spacer(0)})
            .foregroundStyle(Color::secondary())
            .padding(Edge::vertical, 5).padding(Edge::horizontal, 8).fillWidth()
            .background(RoundedRectangle(7), Color::primary().opacity(0.12))
            .contentShape(RoundedRectangle(7)),
        caption("above: a plain-style footer button while hovered"),
    }).padding(16).frame(320);
}

// The values are constants and the setters drop what they are given, so the states shown cannot
// change between the two appearances. The last two toggles set no style and show what a plain
// Toggle looks like here.
View togglesPage() {
    return VStack(Alignment::leading, 12, {
        Toggle("Switch on", true, [](bool) {}).toggleStyle(ToggleStyle::switchStyle),
        Toggle("Switch off", false, [](bool) {}).toggleStyle(ToggleStyle::switchStyle),
        Toggle("Switch disabled", true, [](bool) {}).toggleStyle(ToggleStyle::switchStyle).disabled(),
        Toggle("Checkbox on", true, [](bool) {}),
        Toggle("Checkbox off", false, [](bool) {}),
    }).padding(16).frame(260);
}

View formPage() {
    auto permission = [](const std::string& title, bool granted, const std::string& detail) {
        // A vector and not a braced list in the HStack, because the button is added only in one of
        // the two cases.
        std::vector<View> parts = {
            (granted ? Image::system("checkmark.circle.fill").foregroundStyle(Color::green())
                     : Image::system("exclamationmark.triangle.fill").foregroundStyle(Color::orange())),
            VStack(Alignment::leading, 2, {Text(title), Text(detail).font(Font::caption()).foregroundStyle(Color::secondary())}),
            Spacer(),
        };
        // Added after the Spacer, which pushes it to the trailing edge. A granted permission ends
        // with the Spacer and shows no button.
        if (!granted) parts.push_back(Button("Grant…", [] {}));
        return HStack(Alignment::top, 8, parts);
    };
    // Also the content of the first tab in tabsPage, so a change here shows up in the form images
    // and in tabs-general.
    return Form({
        Section("General", {Toggle("Launch at login", false, [](bool) {}).disabled().help("Available when running from Kestrune.app")}),
        Section("Picker", {
            Toggle("Only list hidden items (instead of every item)", false, [](bool) {}),
            Toggle("Show names under icons", true, [](bool) {}),
            Toggle("Live icons (captured from the menu bar)", true, [](bool) {}),
            Toggle("Global shortcut ⌃⌥⌘T opens the picker", true, [](bool) {}),
        }),
        Section("Permissions", {
            permission("Accessibility", true, "Required — finds every app's menu bar item and opens its menu."),
            permission("Screen Recording", false, "Recommended — shows the real menu bar icons; without it the picker falls back to app icons."),
        }),
        Section("", {HStack({Spacer(), Button("Reset to Defaults", [] {})})}),
    });
}

// A row that can't be moved keeps its drag handle at opacity 0, so the handle's 16 points stay
// reserved and the names line up with the movable rows. App icons are fitted to 20 × 20 and others
// to 22 × 16, but both sit in the same 64 × 24 slot for the same reason. The id is the row's name,
// the string the list-dragging page looks up, so names should stay unique within the list.
View arrangeRow(const std::string& name, const base::Image& icon, bool movable, bool hidden) {
    return HStack(Alignment::center, 10, {
        Image::system("line.3.horizontal").foregroundStyle(Color::tertiary()).frame(16).opacity(movable ? 1 : 0),
        Image(icon).resizable().aspectFit().frame(icon.kind == base::ImageKind::appIcon ? 20 : 22, icon.kind == base::ImageKind::appIcon ? 20 : 16)
            .frame(64, 24).padding(Edge::horizontal, 2)
            .background(RoundedRectangle(5), Color::windowBackground().opacity(0.6)),
        Text(name).lineLimit(1),
        Spacer(),
    }).help(hidden ? "Hidden behind the notch: macOS never draws this item, so it can't be dragged." : "")
      .opacity(movable ? 1 : 0.6)
      .id(name);
}

View listPage() {
    // Builds the movable rows only; the fixed ones above them call arrangeRow directly with
    // movable set to false. Weather alone is marked hidden, which changes its help text but not
    // its opacity.
    auto rows = [](std::vector<std::pair<std::string, base::Image>> items) {
        std::vector<View> out;
        for (auto& [name, img] : items) out.push_back(arrangeRow(name, img, true, name == "Weather"));
        return out;
    };
    // Only the second section has a move handler. The handler ignores the move, so a drag changes
    // what is drawn while it lasts but never the order of the rows. This view serves the list,
    // list-dragging and tabs-order pages.
    return VStack(Alignment::leading, 8, {
        Text("Drag rows to reorder, then Apply.").font(Font::callout()).foregroundStyle(Color::secondary()),
        List({
            Section("Fixed", {arrangeRow("Kestrune", drawnIcon(), false, false), arrangeRow("Control Center", symbolImage("switch.2", 15), false, false)}),
            Section("Menu bar, right to left", rows({{"Wi‑Fi", symbolImage("wifi", 15)}, {"Cloudy", capturedImage()},
                                                     {"Weather", appIcon("com.example.weather")}, {"Notes", appIcon("org.example.notes")},
                                                     {"Battery", symbolImage("battery.100percent", 15)}}))
                .withMove([](const std::vector<int>&, int) {}),
        }).fillHeight(),
        HStack({ProgressSpinner().controlSize(ControlSize::small), Text("Moving Cloudy…").font(Font::caption()).foregroundStyle(Color::secondary()),
                Spacer(), Button("Refresh", [] {}).disabled(), Button("Revert", [] {}).disabled(), Button("Apply", [] {}).defaultAction().disabled()}),
    }).padding(12);
}

View spinnerPage() {
    return HStack(Alignment::center, 16, {ProgressSpinner().controlSize(ControlSize::mini), ProgressSpinner().controlSize(ControlSize::small), ProgressSpinner()}).padding(16);
}

// The picker as the panel shows it.
View itemCell(const std::string& name, const base::Image& icon, bool symbol, bool owned, bool hovering) {
    // A symbol is already made at its final size and is used as it is. Other icons are fitted to
    // their own size with the width capped at 110, so one 150 points wide would shrink while a 22
    // point one keeps its width. Both branches are wrapped in View because the conditional
    // operator needs one common type.
    View iconView = symbol ? View(Image(icon)) : View(Image(icon).resizable().aspectFit().frame(std::min(icon.size.width, 110.0), icon.size.height));
    // The icon slot is 30 points high in every cell, so the names share a line whatever the icon's
    // height. The label fills its column before the background is added, which lets the hover tint
    // and the click shape cover the whole cell. Hovering is a parameter because no pointer takes
    // part in the rendering.
    return Button(VStack(Alignment::center, 3, {
                      iconView.frame(std::nullopt, 30).fillWidth(),
                      Text(name).font(Font::caption2()).lineLimit(1).foregroundStyle(owned ? Color::primary() : Color::secondary()),
                  })
                      .padding(Edge::vertical, 6).padding(Edge::horizontal, 4).fillWidth()
                      .background(RoundedRectangle(7), hovering ? Color::primary().opacity(0.12) : Color::clear())
                      .contentShape(RoundedRectangle(7)),
                  [] {})
        .buttonStyle(ButtonStyle::plain)
        .disabled(!owned)
        .opacity(owned ? 1 : 0.5)
        .help(owned ? name : name + " — can't be opened while hidden");
}

View pickerPage() {
    // One cell for each look: hovered (Cloudy), plain symbol, app icon, and the last one, which is
    // not owned and so is disabled and dimmed. The symbol flag has to agree with the way the image
    // was made.
    std::vector<View> cells = {
        itemCell("Cloudy", capturedImage(), false, true, true),
        itemCell("Wi‑Fi", symbolImage("wifi", 18, FontWeight::medium), true, true, false),
        itemCell("Battery", symbolImage("battery.100percent", 18, FontWeight::medium), true, true, false),
        itemCell("Weather", appIcon("com.example.weather"), false, true, false),
        itemCell("Clock", symbolImage("clock", 18, FontWeight::medium), true, true, false),
        itemCell("Spotlight", symbolImage("magnifyingglass", 18, FontWeight::medium), true, true, false),
        itemCell("Menu bar item", symbolImage("menubar.rectangle", 18, FontWeight::medium), true, false, false),
    };
    // The 8 point padding leaves 444 of the 460 points to the grid. Five columns of at least 84
    // with gaps of 4 need 436 and six would need 524, so the seven cells take two rows. The frame
    // timing at the end of main renders this page, so making it heavier or lighter moves that
    // figure.
    return VStack(Alignment::leading, 6, {
        LazyVGrid({GridItem::adaptive(84, 120, 4)}, Alignment::center, 4, cells),
        Divider().padding(Edge::vertical, 2),
        HStack(Alignment::center, 6, {
            Image::system("photo.badge.exclamationmark").foregroundStyle(Color::secondary()),
            Text("Showing app icons. Allow Screen Recording to see the real menu bar icons (the app relaunches once granted).")
                .font(Font::caption()).foregroundStyle(Color::secondary()),
            Spacer(0),
            Button("Allow…", [] {}).controlSize(ControlSize::small),
        }),
        Divider().padding(Edge::vertical, 2),
        HStack(Alignment::center, 0, {
            Button(HStack(Alignment::center, 6, {Image::system("gearshape").font(Font::system(12, FontWeight::medium)),
                                                 Text("Settings…").font(Font::callout()), Spacer(0)})
                       .foregroundStyle(Color::secondary())
                       .padding(Edge::vertical, 5).padding(Edge::horizontal, 8).fillWidth()
                       .contentShape(RoundedRectangle(7)),
                   [] {}).buttonStyle(ButtonStyle::plain),
            Spacer(8),
        }),
    }).padding(8).frame(460);
}

// Keeps the picker's width, padding and footer so that the two states can be compared side by
// side. The footer is written out again here, so a change to its look has to be made in both
// pages.
View pickerEmptyPage() {
    return VStack(Alignment::leading, 6, {
        HStack(Alignment::center, 8, {Image::system("checkmark.circle").foregroundStyle(Color::secondary()),
                                      Text("Everything fits — no menu bar items are hidden right now.").font(Font::callout()).foregroundStyle(Color::secondary())})
            .padding(Edge::vertical, 6),
        Divider().padding(Edge::vertical, 2),
        HStack(Alignment::center, 0, {
            Button(HStack(Alignment::center, 6, {Image::system("gearshape").font(Font::system(12, FontWeight::medium)),
                                                 Text("Settings…").font(Font::callout()), Spacer(0)})
                       .foregroundStyle(Color::secondary()).padding(Edge::vertical, 5).padding(Edge::horizontal, 8).fillWidth(),
                   [] {}).buttonStyle(ButtonStyle::plain),
            Spacer(8),
        }),
    }).padding(8).frame(460);
}

View gridPage() {
    std::vector<View> cells;
    // Eleven cells leave the last row incomplete: five columns fit in 460 points (436 with gaps,
    // against 524 for six), giving rows of 5, 5 and 1.
    for (int i = 0; i < 11; ++i)
        cells.push_back(Text("cell " + std::to_string(i + 1)).font(Font::caption()).frame(std::nullopt, 28).fillWidth()
                            .background(RoundedRectangle(6), Color::accent().opacity(0.15)));
    // The second grid copies the first six cells, which fill two rows of three; the loop above
    // must therefore make at least six. Its flexible column gets what the fixed ones leave, 460 -
    // 2 × 60 - 2 × 4 = 332 points.
    return VStack(Alignment::leading, 8, {
        caption("Adaptive columns 84…120 points, 4 apart, in 460 points"),
        LazyVGrid({GridItem::adaptive(84, 120, 4)}, Alignment::center, 4, cells).frame(460),
        caption("Two fixed columns of 60 and a flexible one"),
        LazyVGrid({GridItem::fixed(60), GridItem::fixed(60), GridItem::flexible()}, Alignment::center, 4,
                  std::vector<View>(cells.begin(), cells.begin() + 6)).frame(460),
    }).padding(16);
}

View modifiersPage() {
    // Modifiers wrap what stands before them, so their order is part of each sample: a background
    // after the padding or frame covers that space too, while one placed earlier would hug the
    // text.
    return VStack(Alignment::leading, 10, {
        Text("padding 8, rounded background").padding(8).background(RoundedRectangle(8), Color::secondary().opacity(0.15)),
        Text("per-edge padding (leading 24)").padding(Edge::leading, 24).background(Rectangle(), Color::accent().opacity(0.12)),
        Text("frame 240 × 36, trailing").frame(240, 36, Alignment::trailing).background(RoundedRectangle(6).stroke(Color::separator())),
        Text("fills the width").fillWidth().padding(6).background(Capsule(), Color::green().opacity(0.2)),
        Text("opacity 0.4").opacity(0.4),
        HStack({Circle().fill(Color::red()).frame(14, 14), Circle().fill(Color::orange()).frame(14, 14), Circle().fill(Color::green()).frame(14, 14)}),
    }).padding(16).frame(320);
}

View symbolsPage() {
    const char* names[] = {"menubar.rectangle", "wifi", "battery.100percent", "clock", "switch.2", "magnifyingglass",
                           "keyboard", "clock.arrow.circlepath", "speaker.wave.2", "moon", "airplayvideo", "sun.max",
                           "play.circle", "dot.radiowaves.left.and.right", "square.and.arrow.up", "person.crop.circle",
                           "record.circle", "accessibility", "light.max", "squares.leading.rectangle",
                           "network.badge.shield.half.filled", "rectangle.on.rectangle", "display", "mic.circle",
                           "photo.badge.exclamationmark", "checkmark.circle", "hourglass", "gearshape",
                           "line.3.horizontal", "arrow.left.arrow.right", "checkmark.circle.fill",
                           "exclamationmark.triangle.fill", "cloud", "music_note"};
    std::vector<View> cells;
    // The fixed 24 point height keeps the labels level although the symbols differ in height, and
    // the line limit stops a long name from making its row taller.
    for (const char* n : names)
        cells.push_back(VStack(Alignment::center, 4, {Image::system(n).font(Font::system(18, FontWeight::medium)).frame(std::nullopt, 24),
                                                       Text(n).font(Font::caption2()).foregroundStyle(Color::secondary()).lineLimit(1)}));
    return LazyVGrid({GridItem::adaptive(100, 140, 6)}, Alignment::center, 10, cells).padding(12).frame(640);
}

// The tags 0 and 1 are matched against the selection, which decides the tab that is shown. Both
// contents are built on every call, also the one that stays out of sight.
View tabsPage(Binding<int> selection) {
    return TabView(selection, {
        Tab{"General", "gearshape", 0, formPage()},
        Tab{"Menu Bar Order", "arrow.left.arrow.right", 1, listPage()},
    }).frame(520, 560);
}

}  // namespace

// Exits with 2 for wrong usage, 1 if at least one picture could not be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui-gallery OUTDIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    // Creates missing parent folders too and accepts a folder that already exists. This overload
    // throws on failure, so nothing is drawn when the folder can't be made.
    std::filesystem::create_directories(out);
    // Code that asks this runtime for the time gets virtual time, which is why the frame timing
    // below reads steady_clock directly.
    runtime::Runtime rt(runtime::Clock::Mode::simulated);
    auto context = std::make_shared<runtime::Context>(rt, "gallery");
    // Makes the context current until main returns. It has to come before the first HostingView,
    // and since the hosts live in inner blocks they are gone before the scope, the context and the
    // runtime are destroyed in that order.
    runtime::Context::Scope scope(context);

    // The selections behind the two tabs pages, one each so that neither can affect the other. The
    // bindings capture them by reference, so they are declared before the pages and outlive them.
    int tab0 = 0, tab1 = 1;
    std::vector<Page> pages = {
        {"stacks", stacksPage, std::nullopt, nullptr},
        {"text", textPage, std::nullopt, nullptr},
        {"images", imagesPage, std::nullopt, nullptr},
        {"buttons", buttonsPage, std::nullopt, nullptr},
        {"toggles", togglesPage, std::nullopt, nullptr},
        {"form", formPage, base::Size{520, 520}, nullptr},
        {"list", listPage, base::Size{496, 420}, nullptr},
        {"list-dragging", listPage, base::Size{496, 420}, [](HostingView& h) {
             // A drag of the second movable row halfway past the next one.
             auto from = h.frameOf("Cloudy");
             // Without a row of that name the page is still saved, just with no drag in it, and no
             // failure is counted. Renaming Cloudy in listPage would therefore go unnoticed here.
             if (!from) return;
             base::Point start = from->center();
             // The offsets count from the starting point and do not add up: the pointer ends 44
             // points below it. No button-up event follows, so the snapshot catches the list in
             // the middle of the drag.
             h.mouseEvent({platform::ViewMouseEvent::Kind::down, start});
             h.mouseEvent({platform::ViewMouseEvent::Kind::dragged, {start.x, start.y + 20}});
             h.mouseEvent({platform::ViewMouseEvent::Kind::dragged, {start.x, start.y + 44}});
         }},
        {"spinner", spinnerPage, std::nullopt, nullptr},
        {"grid", gridPage, std::nullopt, nullptr},
        {"modifiers", modifiersPage, std::nullopt, nullptr},
        {"symbols", symbolsPage, std::nullopt, nullptr},
        {"picker", pickerPage, std::nullopt, nullptr},
        {"picker-empty", pickerEmptyPage, std::nullopt, nullptr},
        {"tabs-general", [&] { return tabsPage(Binding<int>{[&] { return tab0; }, [&](int t) { tab0 = t; }}); }, std::nullopt, nullptr},
        {"tabs-order", [&] { return tabsPage(Binding<int>{[&] { return tab1; }, [&](int t) { tab1 = t; }}); }, std::nullopt, nullptr},
    };
    int failures = 0;
    for (auto& page : pages) {
        for (auto appearance : {platform::Appearance::aqua, platform::Appearance::darkAqua}) {
            // A new host for each appearance, so that a drag left unfinished in the light picture
            // does not carry over into the dark one.
            HostingView host(page.body);
            // The size is set before the page appears and before prepare runs, because the frames
            // that prepare looks up depend on the layout.
            if (page.size) host.setFrameSize(*page.size);
            host.didAppear();
            if (page.prepare) page.prepare(host);
            base::Bitmap bitmap = host.snapshot(kScale, appearance, Color::windowBackground());
            std::string file = (out / (page.name + (appearance == platform::Appearance::aqua ? "-light" : "-dark") + ".png")).string();
            if (auto saved = base::savePNG(file, bitmap); !saved) {
                std::fprintf(stderr, "could not write %s: %s\n", file.c_str(), saved.error().c_str());
                // Counted and not returned at once, so that one unwritable file does not keep the
                // remaining pages from being drawn.
                ++failures;
                continue;
            }
            // The size printed is in pixels, so the form page of 520 × 520 points is reported as
            // 1040x1040.
            std::printf("%s %dx%d\n", file.c_str(), bitmap.width, bitmap.height);
        }
    }
    // How long one picker frame takes: rebuild, layout and drawing at the backing scale.
    {
        constexpr int kFrames = 50;
        // One host for all the frames, unlike the loop above, so the cost of creating it stays out
        // of the measurement.
        HostingView host(pickerPage);
        // The picker's 460 points at scale 2 give the 920 pixels; 500 pixels leave room for 250
        // points of height. It is allocated before the clock starts and reused for each frame.
        base::Bitmap target = cairoBitmap(920, 500);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            // Asks for the view to be built again before each frame. Without it the later frames
            // could reuse the first one's view, and the figure would leave out the rebuild it is
            // meant to include.
            host.setNeedsRebuild();
            host.render(target, {0, 0}, kScale, platform::Appearance::aqua);
        }
        // The mean over all frames, the first included: 400 ms in total would be reported as 8.00.
        // The count is in doubles, so fractions of a millisecond are kept.
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
        // The same "figure NAME VALUE UNIT" form that bench_virtual_time prints, so both can be
        // read the same way. It is printed even when some pictures failed.
        std::printf("figure picker_frame %.2f ms\n", ms);
    }
    return failures ? 1 : 0;
}
