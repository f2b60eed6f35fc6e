/*
 * Turns the model's items, the settings and the panel's state into the picker's view tree. The
 * work has two steps: `cells()` filters the items and settles the place, icon, image width and
 * action of each, then `body(cells)` stacks the query field, the grid or a message, at most one
 * permission hint and the footer. A caller can therefore keep the very cells that were drawn.
 * Cells and footer buttons are components that are built later, so their closures carry copies
 * instead of pointing back at the structs they came from. What the user does leaves through the
 * callbacks.
 */
#include "picker/OverflowView.h"

#include <algorithm>
#include <cmath>

#include "overflow/OverflowModel.h"
#include "platform/System.h"
#include "settings/SettingsStore.h"
#include "ui/Scope.h"
#include "ui/TextMeasure.h"

namespace kestrune {

using namespace ui;

namespace {

constexpr double kRowSpacing = 6;
// An item of the user's hidden sections that the menu bar does not draw now.
const ItemWhere kHiddenByUser{true, "user", "\u2014 hidden by you"};
constexpr double kPadding = kPickerPadding;
constexpr double kGridRowSpacing = 4;
constexpr double kCellPaddingH = 4;
constexpr double kFocusRingWidth = 2;
constexpr double kBadgeSize = 9;    // points: the eye symbol of a cell whose item is not drawn
constexpr double kBadgeInset = 5;  // clear of the focus ring where the corner rounds
constexpr double kQueryFieldRadius = 6;
constexpr double kCaretWidth = 1.5, kCaretHeight = 16;  // points
constexpr double kIconHeight = 30;
// The upper bound for a picture's width; `cells()` lowers it further when the columns are
// narrower.
constexpr double kMaxCapturedWidth = 110;
constexpr double kAppIconSide = 22;
constexpr double kCornerRadius = 7;
constexpr double kHoverOpacity = 0.12;
constexpr double kDisabledOpacity = 0.5;

// Points: one line of a name in the cells' font, as the toolkit lays a text out (rounded up).
double labelLineHeight() {
    // Measured on the first call and kept, since the font and the sample are fixed. The sample has
    // both a tall letter and one that goes below the baseline.
    static const double height = std::ceil(measuredTextSize("Ag", Font::caption2(), std::nullopt, 1).height);
    return height;
}

Color hoverFill(bool hovering) { return hovering ? Color::primary().opacity(kHoverOpacity) : Color::clear(); }

View dividerRow() { return Divider().padding(Edge::vertical, 2); }

View emptyState(const MenuBarPath& path, bool hasScanned, bool onlyHiddenItems) {
    // The text's id is how `pickerDump` finds the message. `noMatch` uses the same id, which stays
    // unambiguous because `body` adds only one of the two rows.
    return HStack(Alignment::center, 8,
                  {
                      Image::system(hasScanned ? "checkmark.circle" : "hourglass").foregroundStyle(Color::secondary()),
                      Text(OverflowView::emptyStateText(path, hasScanned, onlyHiddenItems))
                          .font(Font::callout())
                          .foregroundStyle(Color::secondary())
                          .id("message"),
                  })
        .padding(Edge::vertical, 6);
}

View noMatch(const std::string& query) {
    return HStack(Alignment::center, 8,
                  {
                      Image::system("magnifyingglass").foregroundStyle(Color::secondary()),
                      Text(OverflowView::noMatchText(query))
                          .font(Font::callout())
                          .foregroundStyle(Color::secondary())
                          .id("message"),
                  })
        .padding(Edge::vertical, 6);
}

View permissionHint(const char* id, const char* symbol, const char* text, const std::function<void()>& onRequest) {
    // The id sits on the whole row: `pickerDump` reports a hint as shown when a node with that id
    // exists. The spacer pushes the button to the right end.
    return HStack(Alignment::center, 6,
                  {
                      Image::system(symbol).foregroundStyle(Color::secondary()),
                      Text(text).font(Font::caption()).foregroundStyle(Color::secondary()),
                      Spacer(0),
                      Button("Allow\u2026", onRequest).controlSize(ControlSize::small),
                  })
        .id(id);
}

// The query as typed, in a field at the top of the panel, with a caret after it while typing
// goes there; empty, it says what typing does.
View queryField(const std::string& query, bool keyFocus) {
    // The order of these pushes is the order on screen. With a query the caret follows the text;
    // without one it stands before the placeholder, where the first letter will appear.
    std::vector<View> typed;
    if (!query.empty()) typed.push_back(Text(query).font(Font::body()).lineLimit(1));
    if (keyFocus) typed.push_back(Rectangle().fill(Color::accent()).frame(kCaretWidth, kCaretHeight).id("caret"));
    if (query.empty())
        typed.push_back(Text("Type to find an item").font(Font::body()).foregroundStyle(Color::tertiary()).lineLimit(1));
    return HStack(Alignment::center, 6,
                  {
                      Image::system("magnifyingglass").foregroundStyle(Color::secondary()),
                      HStack(Alignment::center, 1, std::move(typed)),
                      Spacer(0),
                  })
        .padding(Edge::vertical, 4)
        .padding(Edge::horizontal, 8)
        .fillWidth()
        .background(RoundedRectangle(kQueryFieldRadius), Color::primary().opacity(kHoverOpacity / 2))
        .id("query");
}

// A small eye, crossed out, over the top right of a cell whose item the system does not draw.
View hiddenBadge() {
    // The padding is part of the badge, so when the cell aligns it to its top right corner the eye
    // stays 5 points away from both edges.
    return Image::system("eye.slash")
        .font(Font::system(kBadgeSize, base::FontWeight::semibold))
        .foregroundStyle(Color::secondary())
        .padding(kBadgeInset)
        .id("badge");
}

// How wide a cell's content may be: its column, less the cell's own padding.
double cellContentWidth(const std::vector<GridItem>& columns, double gridWidth) {
    // One width has to suit all cells, so the narrowest resolved column decides. A column of 72
    // points leaves 72 - 2 * 4 = 64 for the content.
    auto resolved = resolveGridColumns(columns, gridWidth);
    double narrowest = infinity;
    for (const auto& c : resolved) narrowest = std::min(narrowest, c.width);
    // With no columns the minimum is still infinite, which must not reach the image sizes.
    if (!std::isfinite(narrowest)) return 0;
    // A column narrower than its 8 points of padding gives zero, not a negative width.
    return std::max(0.0, narrowest - 2 * kCellPaddingH);
}

}  // namespace

const char* OverflowView::emptyStateText(const MenuBarPath& path, bool hasScanned, bool onlyHiddenItems) {
    auto texts = path.emptyPickerTexts();
    // This test comes first: before a scan has finished, an empty list says nothing about whether
    // items exist.
    if (!hasScanned) return texts.scanning;
    if (onlyHiddenItems) return texts.nothingHidden;
    return texts.nothingFound;
}

std::string OverflowView::noMatchText(const std::string& query) {
    return "No item matches \u201C" + query + "\u201D";
}

std::vector<MenuBarItem> OverflowView::shownItems() const { return matchingItems(model->listedItems(), state.query); }

std::vector<ItemCell> OverflowView::cells() const {
    auto items = shownItems();
    std::vector<ItemCell> cells;
    // Nothing to show: the settings, the images and the whereabouts need not be read.
    if (items.empty()) return cells;
    const Settings settings = store.settings.get();
    bool live = model->usesLiveIcons();
    const auto& images = model->images.get();
    // The callback is copied so that the cells' actions do not capture `this`; they can run after
    // this view value is gone.
    auto activate = onActivate;
    // The grid is the panel's width less its padding: 460 - 2 * 8 = 444 points. If the narrowest
    // column then leaves 64 points for content, images are capped at 64, not 110.
    double imageWidth = std::min(kMaxCapturedWidth, cellContentWidth(columns, state.width - 2 * kPadding));
    const MenuBarPath& path = model->path();
    // Matched to `items` by index, so both must keep the same order until the cells are made. The
    // loop below replaces the path's answer for undrawn items that lie in one of the user's
    // sections.
    auto places = path.whereabouts(items);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].isOnScreen && sectionOf(items[i].frame, separators) != MenuBarSection::menuBar)
            places[i] = kHiddenByUser;
    const auto& answered = model->answeredApps.get();
    cells.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuBarItem& item = items[i];
        std::optional<base::Image> image;
        // Without live icons `image` stays empty, and the path chooses the icon without a capture.
        if (live)
            if (auto it = images.find(item.windowID); it != images.end()) image = it->second;
        // The action holds its own copy of the item, so a later sweep cannot change what a click
        // opens. The answered lookup falls back to the process that owns the window, because an
        // item without an owner is the case where the tooltip needs it.
        cells.push_back(ItemCell{item, settings.showLabels, [activate, item] { activate(item); },
                                 state.selected == item.windowID, imageWidth, places[i], path.icon(item, image),
                                 answered.count(item.owner ? item.owner->pid : item.windowOwnerPID) > 0,
                                 path.sharedSystem()});
    }
    return cells;
}

View OverflowView::body() const { return body(cells()); }

// Draws the cells it is given and does not filter again. They should come from the same `state`
// and `columns`, since the query, the selection and the width are read here too.
View OverflowView::body(const std::vector<ItemCell>& cells) const {
    const Settings settings = store.settings.get();
    std::vector<View> rows;

    // The field stays while a query filters the grid, even when the panel is not the key window;
    // otherwise nothing would explain the missing items.
    if (!state.query.empty() || state.keyFocus) rows.push_back(queryField(state.query, state.keyFocus));
    // An empty grid has two causes. With a query the message blames the query; without one it
    // speaks of the scan or the settings.
    if (cells.empty() && !state.query.empty()) {
        rows.push_back(noMatch(state.query));
    } else if (cells.empty()) {
        rows.push_back(emptyState(model->path(), model->hasScanned.get(), settings.onlyHiddenItems));
    } else {
        std::vector<View> views;
        views.reserve(cells.size());
        // The window ID identifies the cell across rebuilds, whatever its position after
        // filtering.
        for (const auto& cell : cells) views.push_back(cell.body().id(static_cast<std::uint64_t>(cell.item.windowID)));
        // Names the cell to bring into view, by the same window ID that the cells carry as their
        // id.
        std::string reveal = state.selected ? std::to_string(*state.selected) : "";
        // Every cell is as tall as the others (an icon row of fixed height and one line of
        // name), so only the rows in view are built.
        rows.push_back(ScrollView(LazyVGrid(columns, Alignment::center, kGridRowSpacing, std::move(views), GridCells::uniform),
                                  state.gridMaxHeight, reveal)
                           .id("grid"));
    }

    // Without Accessibility nothing can be found or opened: that comes before the pictures.
    if (!state.accessibilityGranted) {
        rows.push_back(dividerRow());
        rows.push_back(permissionHint("accessibilityHint", "accessibility", kAccessibilityHintText, onRequestAccessibility));
    } else if (settings.liveIcons && !model->screenRecordingGranted.get() && !cells.empty()) {
        // Reached only with Accessibility granted, so the two hints never show together. It also
        // needs at least one cell, as the hint speaks of the icons being shown.
        rows.push_back(dividerRow());
        rows.push_back(permissionHint("screenRecordingHint", "photo.badge.exclamationmark", kScreenRecordingHintText,
                                      onRequestScreenRecording));
    }

    rows.push_back(dividerRow());
    rows.push_back(HStack(Alignment::center, 0,
                          {
                              FooterButton{"Settings\u2026", "gearshape", onOpenSettings}.body(),
                              Spacer(8),
                          }));

    // The padding goes inside the frame, so `state.width` is the outer width. `cells()` subtracts
    // the same padding when it works out the image width; change both together.
    return VStack(Alignment::leading, kRowSpacing, std::move(rows)).padding(kPadding).frame(state.width);
}

View ItemCell::body() const {
    // The component's closure runs when the view is built, possibly after this cell is gone, so it
    // works on a copy.
    auto self = *this;
    return Component([self](Scope& scope) {
        auto hovering = scope.state("hovering", false);
        bool hasOwner = self.item.owner.has_value();

        // Hover and keyboard selection share one fill; the ring further down tells the selected
        // cell apart.
        bool highlighted = hovering.get() || self.selected;

        View icon;
        if (const auto& chosen = self.icon) {
            if (chosen->isSymbol) {
                // Drawn as a template, the symbol takes the primary colour and so suits a light or
                // a dark panel.
                icon = Image(chosen->image).templateRendering().foregroundStyle(Color::primary());
            } else {
                // A wide capture (a ticker) is scaled to the column, keeping its aspect.
                base::Size size = chosen->image.size;
                // Captures are only ever shrunk: with a cap of 100, one of 200 by 24 points
                // becomes 100 by 12, while one of 30 by 22 keeps its size. The test on the next
                // line avoids dividing by a width of zero.
                double width = std::min(size.width, self.maxImageWidth);
                double height = size.width > 0 ? size.height * width / size.width : size.height;
                icon = Image(chosen->image).resizable().aspectFit().frame(width, height);
            }
        } else {
            // The application's icon is asked for here, inside the component, so cells that are
            // never built do not cost a read.
            icon = Image(self.iconImage()).resizable().aspectFit().frame(kAppIconSide, kAppIconSide);
        }

        // The frame fixes the row at 30 points whatever the picture's own height, which the grid's
        // uniform cells rely on.
        std::vector<View> stack{icon.frame(std::nullopt, kIconHeight).fillWidth()};
        // The name takes the line of the Latin text whatever its script, whose font may set a
        // shorter line: every cell is as tall as the others.
        if (self.showLabel)
            stack.push_back(Text(self.item.displayName())
                                .font(Font::caption2())
                                .lineLimit(1)
                                .foregroundStyle(hasOwner ? Color::primary() : Color::secondary())
                                .frame(std::nullopt, labelLineHeight()));

        // The height adds up from fixed parts: 6 + 30 + 6 = 42 points without a name, and with a
        // name 3 more for the gap plus one label line. Anything of variable height added here
        // would break the uniform grid.
        View label = VStack(Alignment::center, 3, std::move(stack))
                         .padding(Edge::vertical, 6)
                         .padding(Edge::horizontal, kCellPaddingH)
                         .fillWidth()
                         .background(RoundedRectangle(kCornerRadius), hoverFill(highlighted));
        if (self.where.hidden) label = label.overlay(hiddenBadge(), Alignment::topTrailing);
        // The keyboard's selection: the hover background and a ring in the accent colour,
        // which reads on both the light and the dark panel.
        if (self.selected)
            label = label.overlay(RoundedRectangle(kCornerRadius).stroke(Color::accent(), kFocusRingWidth));
        // Makes the whole rounded area take the pointer, including the blank space around the icon
        // and the name.
        label = label.contentShape(RoundedRectangle(kCornerRadius));

        // An item without an owner has no element to press, so its cell is dimmed and disabled but
        // stays listed, with a tooltip that gives the reason.
        return Button(label, self.action)
            .buttonStyle(ButtonStyle::plain)
            .disabled(!hasOwner)
            .opacity(hasOwner ? 1.0 : kDisabledOpacity)
            .help(itemTooltip(self.item, self.where, self.appAnswered))
            .onHover([hovering](bool inside) { hovering.set(inside); });
    }).accessibility(item.displayName(), where.name);
}

base::Image ItemCell::iconImage() const {
    // The same choice as in `body`, for callers that need the image without building the view. A
    // cell with neither a chosen icon nor a system gives an empty image.
    if (icon) return icon->image;
    return system ? item.appIcon(*system) : base::Image{};
}

View FooterButton::body() const {
    // `OverflowView::body` calls this on a temporary, which is gone by the time the component is
    // built; hence the copy.
    auto self = *this;
    return Component([self](Scope& scope) {
        auto hovering = scope.state("hovering", false);
        View label = HStack(Alignment::center, 6,
                            {
                                Image::system(self.symbol).font(Font::system(12, base::FontWeight::medium)),
                                Text(self.title).font(Font::callout()),
                                Spacer(0),
                            })
                         .foregroundStyle(hovering.get() ? Color::primary() : Color::secondary())
                         .padding(Edge::vertical, 5)
                         .padding(Edge::horizontal, 8)
                         .fillWidth()
                         .background(RoundedRectangle(kCornerRadius), hoverFill(hovering.get()))
                         .contentShape(RoundedRectangle(kCornerRadius));
        return Button(label, self.action)
            .buttonStyle(ButtonStyle::plain)
            .onHover([hovering](bool inside) { hovering.set(inside); });
    });
}

}  // namespace kestrune
