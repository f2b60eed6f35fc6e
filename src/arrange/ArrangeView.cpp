/*
 * Draws the order editor and turns its gestures into changes of the model. body() reads the model
 * and builds two sections of rows through row(), a message and the buttons. The model's lists run
 * left to right while the rows run right to left, so lists are reversed on the way to the screen
 * and move() reverses its result before writing it back. A drag or Revert only replaces the
 * model's `desired`, whereas Undo, Refresh and Apply spawn the model's own tasks, and these
 * buttons are disabled while it is busy.
 */
#include "arrange/ArrangeView.h"

#include <algorithm>
#include <set>

#include "arrange/MenuBarIcon.h"
#include "discovery/MenuBarLayout.h"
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
// An image at the full 60 by 22 still fits the 64 by 24 icon box.
constexpr double kImageMaxWidth = 60, kImageMaxHeight = 22;
constexpr double kAppIconSide = 20;
constexpr double kPinnedOpacity = 0.6;

// Takes the list by value, so the caller's list keeps its order and a moved-in one is reused
// without copying.
template <class T>
std::vector<T> reversed(std::vector<T> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

}  // namespace

// Returns a string literal, so the pointer stays valid for the life of the program.
const char* ArrangeView::explanation(bool isModern) {
    if (isModern)
        return "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. Items macOS has "
               "moved into its hidden overflow (the \u00BB button) can't be dragged and have no order of their "
               "own, but other items can still be placed around them.";
    return "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. macOS won't let an "
           "item hidden behind the notch be dragged, but other items can still be placed around it.";
}

const char* ArrangeView::hiddenTooltip(bool isModern) {
    if (isModern)
        return "In macOS's hidden overflow (\u00BB): macOS doesn't draw this item, so it can't be dragged. Other "
               "items can still be placed around it.";
    return "Hidden behind the notch: macOS never draws this item, so it can't be dragged. Other items can still "
           "be placed around it.";
}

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
    bool modern = MenuBarLayout::isModern();
    bool busy = m->isBusy;
    bool dirty = m->isDirty();

    auto pinnedRows = ForEach(reversed(m->pinned()), [this](const ArrangeEntry& e) { return row(e).id(e.id); });
    auto movableRows = ForEach(reversed(m->movable()), [this](const ArrangeEntry& e) { return row(e).id(e.id); });
    // The move handler holds its own copy of the view, which shares the model, so it does not
    // depend on this view value still existing when a drag ends.
    auto self = *this;
    auto list = List({Section("Fixed", pinnedRows),
                      Section("Menu bar, right to left", movableRows)
                          .withMove([self](const std::vector<int>& from, int to) { self.move(from, to); })});

    std::string message = shownMessage(*m);
    std::vector<View> bar;
    if (busy) bar.push_back(ProgressSpinner().controlSize(ControlSize::small));
    bar.push_back(Text(message)
                      .font(Font::caption())
                      .foregroundStyle(m->lastError.get() ? Color::red() : Color::secondary())
                      .lineLimit(2));
    bar.push_back(Spacer());
    // Undo is left out when there is nothing to undo; the other buttons keep their place and are
    // only disabled.
    if (m->canUndo())
        bar.push_back(Button("Undo", [m] { runtime::spawn(m->undo()); }).disabled(busy));
    bar.push_back(Button("Refresh", [m] { runtime::spawn(m->reload()); }).disabled(busy));
    // Dropping the edit means copying the order last read over the wanted one, with no new read of
    // the menu bar.
    bar.push_back(Button("Revert", [m] { m->desired = m->entries.get(); }).disabled(!dirty || busy));
    bar.push_back(Button("Apply", [m] { runtime::spawn(m->apply()); }).defaultAction().disabled(!dirty || busy));

    // The explanation may grow in height but not in width, so it wraps instead of being cut off.
    // Appearing starts a reload, so the list is read anew each time the editor is shown.
    return VStack(Alignment::leading, kPartSpacing,
                  {
                      Text(explanation(modern))
                          .font(Font::callout())
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      list,
                      HStack(Alignment::center, kPartSpacing, bar),
                  })
        .padding(kInset)
        .onAppear([m] { runtime::spawn(m->reload()); });
}

View ArrangeView::row(const ArrangeEntry& entry) const {
    bool movable = entry.kind == ArrangeEntry::Kind::item;
    View content = EmptyView();
    // The first source that applies wins: the program's own drawn icon, then the entry's image,
    // then its app icon. With none of them the box stays empty but keeps its size.
    if (entry.kind == ArrangeEntry::Kind::ownIcon) {
        content = Image(MenuBarIcon::main()).resizable().templateRendering().frame(kOwnIconSide, kOwnIconSide);
    } else if (entry.image) {
        // The frame is capped per side and the image fitted inside it, so proportions hold: an
        // image of 120 by 22 gets a frame of 60 by 22 and is drawn at 60 by 11. Smaller images are
        // not enlarged.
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
    bool modern = MenuBarLayout::isModern();
    // For a fixed entry the handle is made transparent rather than removed, so icons and names
    // line up across both sections.
    return HStack(Alignment::center, kRowSpacing,
                  {
                      Image::system("line.3.horizontal")
                          .foregroundStyle(Color::tertiary())
                          .frame(kHandleWidth)
                          .opacity(movable ? 1 : 0),
                      iconBox,
                      Text(entry.name).lineLimit(1),
                      Spacer(),
                  })
        .help(entry.isOnScreen ? std::string() : std::string(hiddenTooltip(modern)))
        .opacity(movable ? 1 : kPinnedOpacity);
}

// Works in displayed order throughout. With rows A B C D, source 0 and destination 3, the staying
// rows are B C D, two of them stood before offset 3, and the result is B C A D. Reversed for the
// model that is D A C B, followed by the pinned entries.
void ArrangeView::move(const std::vector<int>& sources, int destination) const {
    auto shown = reversed(model->movable());
    const int count = static_cast<int>(shown.size());
    // Offsets outside the list are dropped here, which keeps the indexing of `shown` below in
    // range.
    std::set<int> taken;
    for (int s : sources)
        if (s >= 0 && s < count) taken.insert(s);
    std::vector<ArrangeEntry> moving, staying;
    // Moved rows keep the order of `sources`; a repeated offset counts once, so no entry is
    // duplicated.
    std::set<int> picked;
    for (int s : sources)
        if (taken.count(s) && picked.insert(s).second) moving.push_back(shown[s]);
    // Where the rows go: before the row that stood at the destination, among those that stay.
    int before = 0;
    for (int i = 0; i < count; ++i) {
        if (taken.count(i)) continue;
        // Counting only staying rows corrects the destination for the rows taken out above it. The
        // count cannot exceed the size of `staying`, so the insertion point is valid even for a
        // destination past the end.
        if (i < destination) ++before;
        staying.push_back(shown[i]);
    }
    staying.insert(staying.begin() + before, moving.begin(), moving.end());
    auto result = reversed(std::move(staying));
    auto pinned = model->pinned();
    // Pinned entries go last because they belong at the right end of the left-to-right order.
    result.insert(result.end(), pinned.begin(), pinned.end());
    model->desired = std::move(result);
}

}  // namespace kestrune
