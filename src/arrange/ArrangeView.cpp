#include "arrange/ArrangeView.h"

#include <algorithm>
#include <set>

#include "arrange/MenuBarIcon.h"
#include "runtime/Task.h"

namespace kestrune {

using namespace ui;

namespace {

constexpr double kInset = 12;
constexpr double kPartSpacing = 8;
constexpr double kRowSpacing = 10;
constexpr double kHandleWidth = 16;
constexpr double kIconBoxWidth = 64, kIconBoxHeight = 24, kIconBoxMargin = 2, kIconBoxRadius = 5;
constexpr double kIconBoxOpacity = 0.6;
constexpr double kOwnIconSide = 18;
constexpr double kImageMaxWidth = 60, kImageMaxHeight = 22;
constexpr double kAppIconSide = 20;
constexpr double kPinnedOpacity = 0.6;
constexpr double kBusyListOpacity = 0.5;
constexpr double kHiddenMarkSize = 11;  // points: the crossed-out eye of a row not drawn

// Takes the list by value, so the caller's list keeps its order and a moved-in one is reused
// without copying.
template <class T>
std::vector<T> reversed(std::vector<T> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

}  // namespace

std::string ArrangeView::shownMessage(const ArrangeModel& model) {
    // A run tells its progress; otherwise a failure stays until the next run, and a pending
    // edit says what Apply would do.
    if (model.isBusy.get() && model.status.get()) return *model.status.get();
    // A run that has no status yet also gets here, so an earlier failure can still show while the
    // model is busy.
    if (model.lastError.get()) return *model.lastError.get();
    if (auto plan = model.planText()) return *plan;
    return model.status.get().value_or("");
}

View ArrangeView::body() const {
    auto m = model;
    bool busy = m->isBusy;
    bool dirty = m->isDirty();

    auto pinnedRows = ForEach(reversed(m->pinned()), [this](const ArrangeEntry& e) { return row(e).id(e.id); });
    auto movableRows = ForEach(reversed(m->listed()), [this](const ArrangeEntry& e) { return row(e).id(e.id); });
    auto self = *this;
    // While a run is busy the rows cannot be dragged and look it: an edit then would be read
    // over by the run's final reading. The separators' rows begin the sections below the menu
    // bar's own: rows dragged under one are hidden by it.
    auto movableSection = Section("Menu bar, right to left", movableRows);
    if (!busy) movableSection = movableSection.withMove([self](const std::vector<int>& from, int to) { self.move(from, to); });
    auto list = List({Section("Fixed", pinnedRows), movableSection}).opacity(busy ? kBusyListOpacity : 1);

    // The whole message, on as many lines as it takes, across the editor's width.
    std::string message = shownMessage(*m);
    View messageLine = Text(message)
                           .font(Font::caption())
                           .foregroundStyle(m->lastError.get() ? Color::red() : Color::secondary())
                           .fixedSize(false, true)
                           .fillWidth(Alignment::leading)
                           .help(message);
    std::vector<View> bar;
    if (busy) bar.push_back(ProgressSpinner().controlSize(ControlSize::small));
    bar.push_back(Spacer());
    if (m->canUndo())
        bar.push_back(Button(m->undoIsRedo.get() ? "Redo" : "Undo", [m] { runtime::spawn(m->undo()); }).disabled(busy));
    bar.push_back(Button("Refresh", [m] { runtime::spawn(m->reload()); }).disabled(busy));
    bar.push_back(Button("Revert", [m] { m->desired = m->entries.get(); }).disabled(!dirty || busy));
    bar.push_back(Button("Apply", [m] { runtime::spawn(m->apply()); }).defaultAction().disabled(!dirty || busy));

    std::vector<View> parts = {
        Text(m->path().arrangeExplanation()).font(Font::callout()).foregroundStyle(Color::secondary()).fixedSize(false, true),
        list,
    };
    if (!message.empty()) parts.push_back(messageLine);
    parts.push_back(HStack(Alignment::center, kPartSpacing, bar));
    return VStack(Alignment::leading, kPartSpacing, parts)
        .padding(kInset)
        .onAppear([m] {
            m->editorShown(true);
            runtime::spawn(m->reload());
        })
        .onDisappear([m] { m->editorShown(false); });
}

// A separator's row: its chevron, the section it begins, and what that section does.
View ArrangeView::separatorRow(const ArrangeEntry& entry) const {
    bool always = entry.kind == ArrangeEntry::Kind::alwaysHiddenSeparator;
    auto image = always ? MenuBarIcon::alwaysHiddenSeparator() : MenuBarIcon::separator();
    View icon = Image(image).resizable().templateRendering().frame(image.size.width, image.size.height);
    // Laid out as an item's row is, without a handle and without a box behind the icon.
    View noHandle = Image::system("line.3.horizontal").frame(kHandleWidth).opacity(0);
    return HStack(Alignment::center, kRowSpacing,
                  {
                      noHandle,
                      icon.frame(kIconBoxWidth, kIconBoxHeight).padding(Edge::horizontal, kIconBoxMargin),
                      Text(entry.name).font(Font::headline()).lineLimit(1),
                      Text(always ? kAlwaysHiddenRowNote : kHiddenRowNote)
                          .font(Font::caption())
                          .foregroundStyle(Color::secondary())
                          .lineLimit(1),
                      Spacer(),
                  })
        .help(always ? kAlwaysHiddenRowNote : kHiddenRowNote);
}

View ArrangeView::row(const ArrangeEntry& entry) const {
    if (entry.isSeparator()) return separatorRow(entry);
    bool movable = entry.kind == ArrangeEntry::Kind::item;
    View content = EmptyView();
    if (entry.kind == ArrangeEntry::Kind::ownIcon) {
        content = Image(MenuBarIcon::main()).resizable().templateRendering().frame(kOwnIconSide, kOwnIconSide);
    } else if (entry.image) {
        content = Image(*entry.image)
                      .resizable()
                      .aspectFit()
                      .frame(std::min(entry.image->size.width, kImageMaxWidth),
                             std::min(entry.image->size.height, kImageMaxHeight));
    } else if (entry.appIcon) {
        content = Image(*entry.appIcon).resizable().frame(kAppIconSide, kAppIconSide);
    }
    View iconBox = content.frame(kIconBoxWidth, kIconBoxHeight)
                       .padding(Edge::horizontal, kIconBoxMargin)
                       .background(RoundedRectangle(kIconBoxRadius, true), Color::windowBackground().opacity(kIconBoxOpacity));
    // A movable row has the drag handle; a row the system does not draw has the crossed-out eye
    // the picker marks such items with, and no handle: it cannot be dragged on the menu bar.
    View handle = Image::system("line.3.horizontal").foregroundStyle(Color::tertiary());
    if (!entry.isOnScreen)
        handle = Image::system("eye.slash").font(Font::system(kHiddenMarkSize, base::FontWeight::semibold)).foregroundStyle(Color::secondary());
    return HStack(Alignment::center, kRowSpacing,
                  {
                      handle.frame(kHandleWidth).opacity(movable || !entry.isOnScreen ? 1 : 0),
                      iconBox,
                      Text(entry.name).lineLimit(1),
                      Spacer(),
                  })
        .help(entry.isOnScreen ? std::string() : std::string(model->path().hiddenTooltip()))
        .opacity(movable ? 1 : kPinnedOpacity);
}

void ArrangeView::move(const std::vector<int>& sources, int destination) const {
    if (model->isBusy.get()) return;
    auto shown = reversed(model->listed());
    const int count = static_cast<int>(shown.size());
    std::set<int> taken;
    for (int s : sources)
        if (s >= 0 && s < count && !shown[s].isSeparator()) taken.insert(s);
    if (taken.empty()) return;
    // Dropped on a separator's row from below, the rows go into the section it begins, as they
    // do from above.
    if (destination >= 0 && destination < count && shown[destination].isSeparator() && *taken.begin() > destination)
        ++destination;
    std::vector<ArrangeEntry> moving, staying;
    std::set<int> picked;
    for (int s : sources)
        if (taken.count(s) && picked.insert(s).second) moving.push_back(shown[s]);
    // Where the rows go: before the row that stood at the destination, among those that stay.
    int before = 0;
    for (int i = 0; i < count; ++i) {
        if (taken.count(i)) continue;
        if (i < destination) ++before;
        staying.push_back(shown[i]);
    }
    staying.insert(staying.begin() + before, moving.begin(), moving.end());
    auto result = reversed(std::move(staying));
    auto pinned = model->pinned();
    result.insert(result.end(), pinned.begin(), pinned.end());
    model->desired = std::move(result);
}

}  // namespace kestrune
