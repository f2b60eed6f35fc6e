// The order editor driven by a script, as a user would: rows dragged in the settings window,
// Apply pressed, a click made during the run, and the dumps read afterwards.
#include <gtest/gtest.h>

#include <sstream>

#include "arrange/ArrangeModel.h"
#include "arrange/ArrangePlanning.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsView.h"
#include "support/VirtualMacFixture.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

// The script side of the editor is part of the program's wiring; it is compiled in here so the
// tests drive exactly what the program installs.
#include "main/ArrangeDumps.cpp"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

TEST(ArrangeScript, RowsDraggedAndAppliedGiveTheWantedOrderWithTheFewestDrags) {
    VirtualMacFixture mac(scenarioNamed("default"), [] { return 0; });
    kestrune::wiring::installArrangeDumps(mac.machine(), mac.driver());
    std::shared_ptr<ArrangeModel> model;
    std::shared_ptr<platform::Window> window;
    auto tabs = std::make_shared<SettingsTabSelection>();
    {
        auto in = mac.inGuest();
        model = std::make_shared<ArrangeModel>([] { return std::optional<base::Rect>(); });
        tabs->tab = SettingsTab::arrange;
        window = makeSettingsWindow(model, tabs, SettingsStore::shared());
        window->makeKeyAndOrderFront();
    }
    mac.wait(3);
    auto before = mac.dump("arrange")["arrange"];
    EXPECT_EQ(before["message"], nullptr);
    EXPECT_EQ(before["apply"], false);
    EXPECT_EQ(before["refresh"], true);
    std::vector<std::string> shown = before["movable"];  // right to left
    ASSERT_GE(shown.size(), 5u);

    // Three rows of drawn items dragged: the rightmost onto the fourth, the fifth onto the
    // first, the third onto the second.
    std::ostringstream script;
    script << "drag-row \"" << shown[0] << "\" \"" << shown[3] << "\"\n"
           << "drag-row \"" << shown[4] << "\" \"" << shown[0] << "\"\n"
           << "drag-row \"" << shown[2] << "\" \"" << shown[1] << "\"\n";
    ASSERT_EQ(mac.run(script.str()), std::nullopt);
    auto edited = mac.dump("arrange")["arrange"];
    EXPECT_EQ(edited["apply"], true);
    EXPECT_EQ(edited["revert"], true);
    std::vector<std::string> wanted = edited["movable"];
    ASSERT_NE(wanted, shown);

    // The fewest drags: every item outside the longest run that keeps its relative order.
    std::vector<long> positions;
    for (auto& name : wanted)
        positions.push_back(std::find(shown.begin(), shown.end(), name) - shown.begin());
    auto fewest = wanted.size() - ArrangePlanning::longestIncreasingSubsequence(positions).size();

    // Pressing Apply leaves the pointer on the button: that is where it must be afterwards.
    auto applyAt = mac.driver().findPress("Apply");
    ASSERT_TRUE(applyAt);
    ASSERT_EQ(mac.run("press Apply\nwait 1.5\nclick 700 12\nwait 30"), std::nullopt);
    auto after = mac.dump("arrange")["arrange"];
    EXPECT_EQ(after["message"], "Done");
    EXPECT_EQ(after["busy"], false);
    EXPECT_EQ(after["apply"], false);
    EXPECT_EQ(std::vector<std::string>(after["movable"]), wanted);

    // The machine's own truth, right to left, named as the rows name the windows.
    std::vector<std::string> real;
    {
        auto in = mac.inGuest();
        auto rows = model->entries.get();
        auto slots = mac.machine().statusSlots();
        for (auto it = slots.rbegin(); it != slots.rend(); ++it)
            for (auto& e : rows)
                if (e.id == it->windowNumber && e.kind == ArrangeEntry::Kind::item) real.push_back(e.name);
    }
    EXPECT_EQ(real, wanted);

    std::istringstream log(mac.readFile("Library/Logs/Kestrune.log"));
    std::size_t rounds = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("arrange: round") != std::string::npos) ++rounds;
    EXPECT_EQ(rounds, fewest);
    // The click made during the run reached nothing, and the pointer is back.
    EXPECT_TRUE(mac.dump("presses")["presses"].empty());
    EXPECT_EQ(mac.machine().pointer(), applyAt->at);

    auto in = mac.inGuest();
    window->close();
    window.reset();
    model.reset();
}
