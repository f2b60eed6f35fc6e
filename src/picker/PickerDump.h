// The picker as the automation interface reports it: whether it is shown, where (window-server
// coordinates), its cells in order with their names, enabled states and icon kinds, the
// empty-state message and whether the Screen Recording hint shows. Main thread, in the
// program's process.
#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/Screens.h"

namespace kestrune {

class OverflowPanel;

// {"visible":…,"frame":[x,y,w,h],"cells":[{"name":…,"enabled":…,"icon":"capture|symbol|appIcon|none",
//  "where":"menu bar|notch|overflow","frame":[…]}],"message":…|null,"hint":…,"accessibilityHint":…,
//  "query":…,"selected":name|null}; the cells are those the query leaves; null when the
//  process has no picker. The frames are in the window server's coordinates of `screens`.
nlohmann::json pickerDump(const std::shared_ptr<OverflowPanel>& panel, platform::Screens& screens);

}  // namespace kestrune
