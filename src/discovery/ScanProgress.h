// What a full scan has learnt so far, kept as its passes hear the applications answer. The
// passes tell it each answer, at work in proportion to that answer, and publish it when one
// with items has come; whoever shows it reads the items then (work in proportion to the list)
// or, where the list keeps its order from one read to the next, only the places that changed.
// Told on the scanning threads, one at a time; read on any thread, also after the scan.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "discovery/MenuBarItem.h"
#include "discovery/WindowMatch.h"

namespace kestrune {

class ScanProgress {
public:
    virtual ~ScanProgress() = default;

    // ---- Told by the passes --------------------------------------------------------------

    // The elements of the application at `place` in the running pass (its place in the
    // pass's list of applications). Counts from the next publish().
    void answered(std::size_t place, std::vector<OwnedElement> elements);
    // A new pass begins: `before`, what the passes before it found, complete and in order,
    // comes ahead of its answers. Counts from the next publish().
    void restart(std::vector<OwnedElement> before);
    // What a reader gets from now on: everything told until now.
    void publish();

    // ---- Read ----------------------------------------------------------------------------

    // How many times it was published.
    std::uint64_t version() const;
    // The items as of the last publish, in their order, and that publish's version.
    struct Items {
        std::uint64_t version = 0;
        std::vector<MenuBarItem> items;
    };
    Items items() const;
    // The places in items() whose item differs from that at `version`, ascending, with their
    // items now; nothing when more than that may have changed (the list's order moves, or
    // `version` is not one published by this progress).
    struct Changes {
        std::uint64_t version = 0;
        std::vector<std::pair<std::size_t, MenuBarItem>> items;
    };
    std::optional<Changes> changedSince(std::uint64_t version) const;

protected:
    // What the published state does with what was told (under the lock, at publish).
    virtual void applyRestart(std::vector<OwnedElement> before) = 0;
    virtual void applyAnswer(std::size_t place, std::vector<OwnedElement> elements) = 0;
    // After the told steps, before the version moves on (under the lock).
    virtual void applied() {}
    virtual std::vector<MenuBarItem> build() const = 0;
    virtual std::optional<Changes> changesSince(std::uint64_t version) const {
        (void)version;
        return std::nullopt;
    }
    // A step of a subclass's own, counted from the next publish() like those above.
    void step(std::function<void()> step);
    // The version the next publish makes.
    std::uint64_t nextVersion() const { return version_ + 1; }

private:
    mutable std::mutex lock_;
    std::vector<std::function<void()>> told_;  // under lock_, applied at publish
    std::uint64_t version_ = 0;
};

// A classic scan's progress: the scan's status windows, each with the owner matched to it from
// the answers so far (the first element, in the passes' order, whose centre lies inside it).
// The windows keep their order, so a reader may take only what changed.
class WindowProgress final : public ScanProgress {
public:
    explicit WindowProgress(std::vector<MenuBarItem> windows);

private:
    void applyRestart(std::vector<OwnedElement> before) override;
    void applyAnswer(std::size_t place, std::vector<OwnedElement> elements) override;
    std::vector<MenuBarItem> build() const override;
    std::optional<Changes> changesSince(std::uint64_t version) const override;
    void note(const WindowMatch::Taken& taken);

    std::vector<MenuBarItem> windows_;  // with the owners matched so far
    std::vector<std::optional<ItemOwner>> given_;  // the owners the windows came with
    WindowMatch match_;
    // The batches of a pass: what came before it, then its places from 1 on.
    static constexpr std::uint64_t kPassBatches = std::uint64_t{1} << 32;
    std::uint64_t passStart_ = 0;
    // Which window's owner changed, by the version that published it, oldest first.
    std::vector<std::pair<std::uint64_t, std::size_t>> changes_;
};

// A progress whose items are made from the elements so far, in the passes' order, by `make`
// (the list's order may move from one publish to the next).
class ElementProgress : public ScanProgress {
protected:
    void applyRestart(std::vector<OwnedElement> before) override;
    void applyAnswer(std::size_t place, std::vector<OwnedElement> elements) override;
    std::vector<MenuBarItem> build() const override;
    virtual std::vector<MenuBarItem> make(const std::vector<OwnedElement>& soFar) const = 0;

private:
    std::vector<OwnedElement> before_;
    std::map<std::size_t, std::vector<OwnedElement>> answers_;  // by place
};

}  // namespace kestrune
