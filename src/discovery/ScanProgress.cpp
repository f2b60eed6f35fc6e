/*
 * Queues what a scan hears as steps and applies them together at publish, so a reader sees only
 * whole published states. One lock guards the queue, the version and the state the steps change;
 * subclass hooks run with it held and must not call a method that locks it again. Windows keep
 * their places and log each owner change by version, so a reader can take only the differences,
 * while lists made from elements are rebuilt on each read.
 */
#include "discovery/ScanProgress.h"

#include <algorithm>

namespace kestrune {

// ---- What every progress shares ---------------------------------------------------------

void ScanProgress::answered(std::size_t place, std::vector<OwnedElement> elements) {
    std::lock_guard lock(lock_);
    // Mutable, because in a const lambda std::move would copy the vector. Running the step empties
    // it, so each step is good for one run.
    told_.push_back([this, place, elements = std::move(elements)]() mutable { applyAnswer(place, std::move(elements)); });
}

void ScanProgress::restart(std::vector<OwnedElement> before) {
    std::lock_guard lock(lock_);
    told_.push_back([this, before = std::move(before)]() mutable { applyRestart(std::move(before)); });
}

void ScanProgress::step(std::function<void()> step) {
    std::lock_guard lock(lock_);
    told_.push_back(std::move(step));
}

void ScanProgress::publish() {
    std::lock_guard lock(lock_);
    // Steps run in the order told, so a restart drops the old answers before those of its own pass
    // arrive. The version moves last, since the steps log their changes under nextVersion().
    for (auto& step : told_) step();
    told_.clear();
    applied();
    ++version_;
}

std::uint64_t ScanProgress::version() const {
    std::lock_guard lock(lock_);
    return version_;
}

ScanProgress::Items ScanProgress::items() const {
    std::lock_guard lock(lock_);
    return {version_, build()};
}

std::optional<ScanProgress::Changes> ScanProgress::changedSince(std::uint64_t version) const {
    std::lock_guard lock(lock_);
    if (version == 0 || version > version_) return std::nullopt;
    return changesSince(version);
}

// ---- Windows matched to the answers so far ----------------------------------------------

WindowProgress::WindowProgress(std::vector<MenuBarItem> windows) : windows_(std::move(windows)), match_(windows_) {
    given_.reserve(windows_.size());
    for (const auto& window : windows_) given_.push_back(window.owner);
}

void WindowProgress::note(const WindowMatch::Taken& taken) {
    for (const auto& [window, element] : taken) changes_.emplace_back(nextVersion(), window);
}

void WindowProgress::applyAnswer(std::size_t place, std::vector<OwnedElement> elements) {
    // Batch passStart_ itself is kept for what came before the pass, so place 0 is one above it.
    // If place 5 took a window and place 2 answers later with a centre inside it, place 2 takes it
    // over.
    auto taken = match_.add(passStart_ + 1 + place, elements);
    for (const auto& [window, element] : taken) windows_[window].owner = std::move(elements[element].owner);
    note(taken);
}

void WindowProgress::applyRestart(std::vector<OwnedElement> before) {
    // The answers of the new pass come after everything `before` holds, whatever their place.
    auto previous = windows_;
    match_.clear();
    // Back to the owners the windows came with, so that one matched only by an earlier answer does
    // not linger when `before` lacks it.
    for (std::size_t i = 0; i < windows_.size(); ++i) windows_[i].owner = given_[i];
    passStart_ += kPassBatches;
    auto taken = match_.add(passStart_, before);
    for (const auto& [window, element] : taken) windows_[window].owner = std::move(before[element].owner);
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (!(windows_[i].owner == previous[i].owner)) changes_.emplace_back(nextVersion(), i);
}

std::vector<MenuBarItem> WindowProgress::build() const { return windows_; }

std::optional<ScanProgress::Changes> WindowProgress::changesSince(std::uint64_t version) const {
    Changes changes;
    changes.version = nextVersion() - 1;  // the last published
    // Skips what the reader already has: with (1, 4), (2, 7), (3, 4) logged and `version` 1,
    // places 7 and 4 remain, returned as 4 and 7. A window changed twice appears once, with its
    // present owner.
    auto first = std::upper_bound(changes_.begin(), changes_.end(), version,
                                  [](std::uint64_t v, const auto& change) { return v < change.first; });
    std::vector<std::size_t> places;
    for (auto it = first; it != changes_.end(); ++it) places.push_back(it->second);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    changes.items.reserve(places.size());
    for (std::size_t place : places) changes.items.emplace_back(place, windows_[place]);
    return changes;
}

// ---- Items made from the elements so far ------------------------------------------------

void ElementProgress::applyRestart(std::vector<OwnedElement> before) {
    before_ = std::move(before);
    answers_.clear();
}

void ElementProgress::applyAnswer(std::size_t place, std::vector<OwnedElement> elements) {
    answers_[place] = std::move(elements);
}

std::vector<MenuBarItem> ElementProgress::build() const {
    std::vector<OwnedElement> soFar = before_;
    // The map runs by place, so the order is that of the pass's list, whichever application
    // answered first.
    for (const auto& [place, elements] : answers_) soFar.insert(soFar.end(), elements.begin(), elements.end());
    return make(soFar);
}

}  // namespace kestrune
