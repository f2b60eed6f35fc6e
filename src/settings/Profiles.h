// Saving the menu bar's arrangement as a profile and applying one: an apply is an arranging
// run of the order editor's model (the same planning, drags and Undo), towards the profile's
// order carried onto the menu bar as read now. Made with the settings window, with the model it
// arranges by, and kept for the rest of the process. Main thread.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrange/ArrangeModel.h"
#include "platform/System.h"
#include "runtime/Observable.h"
#include "runtime/Task.h"
#include "settings/Profile.h"
#include "settings/SettingsStore.h"

namespace kestrune {

class Profiles {
public:
    // `system` (the process's) and `store` outlive this object.
    Profiles(platform::System& system, SettingsStore& store, std::shared_ptr<ArrangeModel> arrange);
    Profiles(const Profiles&) = delete;
    Profiles& operator=(const Profiles&) = delete;

    // Fires before any observable field changes.
    runtime::ChangeSignal objectWillChange;
    // The profile applied last, until another run of the model (an Apply or an Undo) changes
    // the order; none before.
    runtime::Observable<std::optional<std::string>> active{std::nullopt, &objectWillChange};
    runtime::Observable<bool> isApplying{false, &objectWillChange};
    // The name being typed for the next save.
    runtime::Observable<std::string> draftName{std::string(), &objectWillChange};

    // The name a save without a typed name takes: "Profile 1", or the next free number.
    std::string nextName() const;
    // Reads the menu bar and keeps its order (not an edit pending in the editor) under `name`
    // (the draft, or nextName() when it is blank). A profile of that name gets the new order
    // and keeps its display. The draft is emptied.
    runtime::Task<> saveCurrent();
    void remove(const std::string& name);
    void tie(const std::string& name, std::optional<DisplayKind> display);
    // Reads the menu bar, and drags it into the profile's order; nothing while the model runs.
    // With `alertOnFailure` (a profile chosen in the status menu, where the order editor's
    // message may not be in view), an apply that fails says why in an alert.
    runtime::Task<> apply(std::string name, bool alertOnFailure = false);
    // The first profile tied to `kind`, applied; nothing when there is none.
    runtime::Task<> applyFor(DisplayKind kind);

    // The rows as read now, those the profile knows put into its order in the places they take
    // among them; rows it does not know stay where they are. `keys` holds each row's key.
    static std::vector<ArrangeEntry> arranged(const Profile& profile, const std::vector<ArrangeEntry>& rows,
                                              const std::vector<ProfileItem>& keys);
    // A row as a profile names it: its owner's bundle identifier (or name) and its name.
    ProfileItem keyOf(const ArrangeEntry& row) const;

    const std::shared_ptr<ArrangeModel>& arrange() const { return arrange_; }
    const std::vector<Profile>& list() const { return store_.profiles.get(); }

private:
    std::optional<Profile> find(const std::string& name) const;

    platform::System& system_;
    SettingsStore& store_;
    std::shared_ptr<ArrangeModel> arrange_;
    runtime::Subscription runs_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace kestrune
