#include "picker/OverflowView.h"

#include <algorithm>

#include "discovery/MenuBarLayout.h"
#include "overflow/OverflowModel.h"
#include "settings/SettingsStore.h"
#include "ui/Scope.h"

namespace kestrune {

using namespace ui;

namespace {

constexpr double kRowSpacing = 6;
constexpr double kPadding = 8;
constexpr double kGridRowSpacing = 4;
constexpr double kIconHeight = 30;
constexpr double kMaxCapturedWidth = 110;
constexpr double kAppIconSide = 22;
constexpr double kCornerRadius = 7;
constexpr double kHoverOpacity = 0.12;
constexpr double kDisabledOpacity = 0.5;

const char* kCantOpenSuffix = " \u2014 can't be opened while hidden";

Color hoverFill(bool hovering) { return hovering ? Color::primary().opacity(kHoverOpacity) : Color::clear(); }

View dividerRow() { return Divider().padding(Edge::vertical, 2); }

View emptyState(bool hasScanned, bool onlyHiddenItems) {
    return HStack(Alignment::center, 8,
                  {
                      Image::system(hasScanned ? "checkmark.circle" : "hourglass").foregroundStyle(Color::secondary()),
                      Text(OverflowView::emptyStateText(hasScanned, onlyHiddenItems))
                          .font(Font::callout())
                          .foregroundStyle(Color::secondary()),
                  })
        .padding(Edge::vertical, 6);
}

View screenRecordingHint(const std::function<void()>& onRequest) {
    return HStack(Alignment::center, 6,
                  {
                      Image::system("photo.badge.exclamationmark").foregroundStyle(Color::secondary()),
                      Text(OverflowView::kScreenRecordingHintText).font(Font::caption()).foregroundStyle(Color::secondary()),
                      Spacer(0),
                      Button("Allow\u2026", onRequest).controlSize(ControlSize::small),
                  });
}

}  // namespace

const char* OverflowView::emptyStateText(bool hasScanned, bool onlyHiddenItems) {
    if (!hasScanned) return "Scanning the menu bar\u2026";
    if (onlyHiddenItems) return "Everything fits \u2014 no menu bar items are hidden right now.";
    return "No menu bar items found.";
}

View OverflowView::body() const {
    auto items = model->listedItems();
    const Settings settings = store.settings.get();
    std::vector<View> rows;

    if (items.empty()) {
        rows.push_back(emptyState(model->hasScanned.get(), settings.onlyHiddenItems));
    } else {
        bool live = model->usesLiveIcons();
        const auto& images = model->images.get();
        auto activate = onActivate;
        std::vector<View> cells;
        for (const auto& item : items) {
            std::optional<base::Image> image;
            if (live)
                if (auto it = images.find(item.windowID); it != images.end()) image = it->second;
            ItemCell cell{item, image, settings.showLabels, [activate, item] { activate(item); }};
            cells.push_back(cell.body().id(static_cast<std::uint64_t>(item.windowID)));
        }
        rows.push_back(LazyVGrid(columns, Alignment::center, kGridRowSpacing, std::move(cells)));
    }

    if (settings.liveIcons && !model->screenRecordingGranted.get() && !items.empty()) {
        rows.push_back(dividerRow());
        rows.push_back(screenRecordingHint(onRequestScreenRecording));
    }

    rows.push_back(dividerRow());
    rows.push_back(HStack(Alignment::center, 0,
                          {
                              FooterButton{"Settings\u2026", "gearshape", onOpenSettings}.body(),
                              Spacer(8),
                          }));

    return VStack(Alignment::leading, kRowSpacing, std::move(rows)).padding(kPadding).frame(kPickerWidth);
}

std::optional<ItemCell::Icon> ItemCell::chooseIcon(const MenuBarItem& item, const std::optional<base::Image>& image,
                                                   bool modernLayout) {
    // On the modern layout the capture shows the item as the menu bar draws it; on the classic
    // one a known system symbol comes first.
    if (modernLayout && image) return Icon{*image, false};
    if (auto symbol = item.symbolIcon()) return Icon{*symbol, true};
    if (image) return Icon{*image, false};
    return std::nullopt;
}

View ItemCell::body() const {
    auto self = *this;
    return Component([self](Scope& scope) {
        auto hovering = scope.state("hovering", false);
        bool hasOwner = self.item.owner.has_value();

        View icon;
        if (auto chosen = chooseIcon(self.item, self.image, MenuBarLayout::isModern())) {
            if (chosen->isSymbol) {
                icon = Image(chosen->image).templateRendering().foregroundStyle(Color::primary());
            } else {
                double width = std::min(chosen->image.size.width, kMaxCapturedWidth);
                icon = Image(chosen->image).resizable().aspectFit().frame(width, chosen->image.size.height);
            }
        } else {
            icon = Image(self.item.appIcon()).resizable().aspectFit().frame(kAppIconSide, kAppIconSide);
        }

        std::vector<View> stack{icon.frame(std::nullopt, kIconHeight).fillWidth()};
        if (self.showLabel)
            stack.push_back(Text(self.item.displayName())
                                .font(Font::caption2())
                                .lineLimit(1)
                                .foregroundStyle(hasOwner ? Color::primary() : Color::secondary()));

        View label = VStack(Alignment::center, 3, std::move(stack))
                         .padding(Edge::vertical, 6)
                         .padding(Edge::horizontal, 4)
                         .fillWidth()
                         .background(RoundedRectangle(kCornerRadius), hoverFill(hovering.get()))
                         .contentShape(RoundedRectangle(kCornerRadius));

        std::string tooltip = self.item.displayName();
        if (!hasOwner) tooltip += kCantOpenSuffix;

        return Button(label, self.action)
            .buttonStyle(ButtonStyle::plain)
            .disabled(!hasOwner)
            .opacity(hasOwner ? 1.0 : kDisabledOpacity)
            .help(tooltip)
            .onHover([hovering](bool inside) { hovering.set(inside); });
    });
}

View FooterButton::body() const {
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
