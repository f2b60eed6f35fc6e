/*
 * Draws the Layout tab as a form and turns typed keys into the name of the next profile. body
 * fetches the settings store from the environment, and form builds the sections from the current
 * state of the profiles, the arrangement and the spacing. The buttons leave the views alone and
 * call those models, spawning a task where the work is asynchronous. typeIntoName and the name
 * field meet in the draft name, which one writes and the other shows.
 */
#include "settings/LayoutSettingsView.h"

#include <algorithm>
#include <map>

#include "base/Unicode.h"
#include "platform/System.h"
#include "runtime/Task.h"
#include "settings/HiddenItemsSettings.h"
#include "ui/Scope.h"

namespace kestrune {

using namespace ui;

namespace {

constexpr double kRowSpacing = 8;
constexpr double kValueWidth = 64;
constexpr double kNameFieldWidth = 220;
constexpr std::size_t kMaxNameCharacters = 40;
constexpr std::size_t kNamedStale = 2;  // applications named before "and N more"
constexpr std::uint16_t kKeyReturn = 36, kKeyEnter = 76, kKeyBackspace = 51;

std::string pointsText(std::optional<int> value) { return value ? std::to_string(*value) + " pt" : "Default"; }

// A value with a button on each side that steps it by one point; the first step from Default
// starts at the value the menu bar uses without the key.
View stepper(const std::string& title, const std::string& what, std::optional<int> value, int usual, int max,
             std::function<void(int)> set, bool enabled) {
    // An absent value counts as the usual one here, while the label still says Default: with a
    // usual 8, the first press of + sets 9 and the first press of − sets 7. The buttons keep the
    // number from when the row was built.
    int now = value.value_or(usual);
    return HStack(Alignment::center, kRowSpacing,
                  {
                      Text(title),
                      Spacer(),
                      Button(Text("\u2212").accessibility("Less " + what), [set, now] { set(now - 1); }).disabled(!enabled || now <= 0),
                      Text(pointsText(value)).frame(kValueWidth, std::nullopt),
                      Button(Text("+").accessibility("More " + what), [set, now] { set(now + 1); }).disabled(!enabled || now >= max),
                  });
}

}  // namespace

std::string LayoutSettingsView::displayLabel(std::optional<DisplayKind> display) {
    if (!display) return "Any Display";
    return *display == DisplayKind::builtIn ? "Built-in Display" : "External Display";
}

std::string LayoutSettingsView::staleText(const std::vector<StaleApplication>& stale) {
    std::string names;
    // Three applications are named in full, as "A, B and C"; with four, two are named, as "A, B
    // and 2 more". The count of the rest is therefore never 1.
    std::size_t named = stale.size() <= kNamedStale + 1 ? stale.size() : kNamedStale;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) names += i + 1 == named && named == stale.size() ? " and " : ", ";
        names += stale[i].name;
    }
    if (named < stale.size()) names += " and " + std::to_string(stale.size() - named) + " more";
    return names + (stale.size() == 1 ? " still shows" : " still show") +
           " the old spacing: apps read it when they launch.";
}

bool LayoutSettingsView::typeIntoName(Profiles& profiles, const platform::ViewKeyEvent& event) {
    // Checked before anything else, so that Command and Control combinations, even with Return or
    // Backspace, are left to the caller.
    if (event.modifierFlags & (platform::NSEventModifierFlagCommand | platform::NSEventModifierFlagControl)) return false;
    if (event.keyCode == kKeyReturn || event.keyCode == kKeyEnter) {
        runtime::spawn(profiles.saveCurrent());
        return true;
    }
    // Counted and cut in code points, not bytes, so Backspace cannot leave half of a UTF-8
    // sequence in the name. An accent stored as its own code point goes before its letter does.
    auto name = base::codePoints(profiles.draftName.get());
    if (event.keyCode == kKeyBackspace) {
        // On an empty name Backspace changes nothing but is still taken.
        if (!name.empty()) name.pop_back();
        profiles.draftName = base::fromCodePoints(name);
        return true;
    }
    auto typed = base::codePoints(event.characters);
    // A single control character, such as Tab (0x09), makes the whole text refused, and so does a
    // key that types nothing; the caller then gets the key back.
    if (typed.empty() || std::any_of(typed.begin(), typed.end(), [](char32_t c) { return c < 0x20 || c == 0x7f; }))
        return false;
    // Text that does not fit is dropped whole, not cut: with 39 characters in the name, two more
    // would make 41 and neither is added. The key still counts as taken.
    if (name.size() + typed.size() > kMaxNameCharacters) return true;
    profiles.draftName = profiles.draftName.get() + event.characters;
    return true;
}

View LayoutSettingsView::body() const {
    // The closure holds a copy of this view, and with it the shared pointers, since it may run
    // after this value is gone.
    return Component([self = *this](Scope& scope) { return self.form(scope.environmentObject<SettingsStore>()); });
}

View LayoutSettingsView::form(const std::shared_ptr<SettingsStore>& store) const {
    auto p = profiles;
    auto s = spacing;
    auto arrange = p->arrange();
    // Holds back Apply, Delete, Save and Undo while the arrangement is busy or a profile is being
    // applied; tying a profile to a display stays possible.
    bool busy = arrange->isBusy.get() || p->isApplying.get();

    std::vector<View> profileRows;
    for (const auto& profile : p->list()) {
        std::string name = profile.name;
        bool active = p->active.get() == name;
        // The display button goes round: any display, the built-in one, an external one.
        std::optional<DisplayKind> next = !profile.display                           ? std::optional(DisplayKind::builtIn)
                                          : *profile.display == DisplayKind::builtIn ? std::optional(DisplayKind::external)
                                                                                     : std::nullopt;
        // The buttons capture the name and the next display by value, as a press comes after this
        // loop has ended. The name is also the row's identity, so it has to be unique in the list.
        profileRows.push_back(
            HStack(Alignment::center, kRowSpacing,
                   {
                       Image::system(active ? "checkmark.circle.fill" : "circle")
                           .foregroundStyle(active ? Color::accent() : Color::secondary()),
                       Text(name).lineLimit(1),
                       Spacer(),
                       Button(Text(displayLabel(profile.display)).accessibility("Display for " + name),
                              [p, name, next] { p->tie(name, next); })
                           .help("Applied by itself when this becomes the main display"),
                       Button(Text("Apply").accessibility("Apply " + name), [p, name] { runtime::spawn(p->apply(name)); })
                           .disabled(busy),
                       Button(Text("Delete").accessibility("Delete " + name), [p, name] { p->remove(name); }).disabled(busy),
                   })
                .id(name));
    }
    // Has to come before the save row is appended below, after which the list is never empty.
    if (profileRows.empty())
        profileRows.push_back(Text("No profiles yet. Save the menu bar as it is now to make one.")
                                  .font(Font::callout())
                                  .foregroundStyle(Color::secondary()));

    // The name field takes what is typed while this tab shows.
    std::string draft = p->draftName.get();
    // The bar stands for the insertion point: before the suggested name while the draft is empty,
    // after the text once something is typed.
    View nameField = HStack(Alignment::center, 0,
                            {
                                draft.empty() ? Text("|").foregroundStyle(Color::accent()) : Text(draft),
                                draft.empty() ? Text(p->nextName()).foregroundStyle(Color::secondary())
                                              : Text("|").foregroundStyle(Color::accent()),
                                Spacer(0),
                            })
                         .padding(4)
                         .frame(kNameFieldWidth, std::nullopt)
                         .background(RoundedRectangle(4), Color::controlBackground())
                         .id("profileName");
    View saveRow = HStack(Alignment::center, kRowSpacing,
                          {
                              Text("Name"),
                              nameField,
                              Spacer(),
                              Button("Save Profile", [p] { runtime::spawn(p->saveCurrent()); }).disabled(busy),
                          });
    std::vector<View> undoRow;
    if (arrange->canUndo())
        undoRow.push_back(HStack(Alignment::center, kRowSpacing,
                                 {
                                     Spacer(),
                                     Button(arrange->undoIsRedo.get() ? "Redo" : "Undo",
                                            [arrange] { runtime::spawn(arrange->undo()); })
                                         .disabled(busy),
                                 }));
    profileRows.push_back(saveRow);
    for (auto& row : undoRow) profileRows.push_back(row);

    // Spacing: each change is written at once, and the applications showing items join the
    // ones to relaunch.
    ItemSpacing now = s->current.get();
    auto change = [s, arrange](ItemSpacing value) { runtime::spawn(s->change(value, arrange)); };
    bool canWrite = s->canWrite();
    // The Default button passes an empty ItemSpacing, which makes change remove both keys; it is
    // disabled when both are absent already.
    std::vector<View> spacingRows = {
        stepper("Space between items", "Spacing", now.spacing, kUsualItemSpacing, kMaxItemSpacing,
                [change, now](int v) {
                    // Starts from both values and replaces one, so stepping the spacing leaves the
                    // padding as it was, even when that is absent.
                    ItemSpacing next = now;
                    next.spacing = v;
                    change(next);
                },
                canWrite),
        stepper("Selection padding", "Padding", now.padding, kUsualItemPadding, kMaxItemPadding,
                [change, now](int v) {
                    ItemSpacing next = now;
                    next.padding = v;
                    change(next);
                },
                canWrite),
        HStack(Alignment::center, kRowSpacing,
               {
                   Spacer(),
                   Button("Default", [change] { change(ItemSpacing{}); }).disabled(!canWrite || now.isDefault()),
               }),
    };
    auto stale = s->stale.get();
    if (!stale.empty()) {
        // About five seconds can pass for each application that does not quit, so the label tells
        // of the run and a second press is held off.
        bool relaunching = s->isRelaunching.get();
        spacingRows.push_back(HStack(Alignment::center, kRowSpacing,
                                     {
                                         Text(staleText(stale))
                                             .font(Font::caption())
                                             .foregroundStyle(Color::secondary())
                                             .fixedSize(false, true),
                                         Spacer(),
                                         Button(relaunching ? "Relaunching\u2026" : "Relaunch Apps",
                                                [s] { runtime::spawn(s->relaunchStale()); })
                                             .disabled(relaunching),
                                     }));
    }

    std::vector<Section> sections;
    // The environment may hold no store; the tab then shows the other two sections alone.
    if (store) sections.push_back(hiddenItemsSection(store));
    sections.push_back(Section("Profiles", profileRows));
    sections.push_back(Section("Spacing", spacingRows));
    return Form(std::move(sections))
        .onAppear([arrange, s] {
            // Applications can quit while the tab is not shown, so the list is pruned at once when
            // it appears; the reload runs as a task and finishes later.
            s->forgetEnded();
            runtime::spawn(arrange->reload());
        });
}

}  // namespace kestrune
