// How the overflow model keeps its items fresh on the Mac's two paths. Both refresh every 3
// seconds. Classic: the window list on the main thread, owners matched by sweeps and carried
// over while their elements stay put. Modern: the scanner's modern scan and quick refresh,
// watching the menu bar agent's hosts and the applications that come and go in `workspace`
// (the path's system's, which outlives the tracking).
#pragma once
#include <memory>

#include "discovery/ItemTracking.h"
#include "platform/Workspace.h"

namespace kestrune {

std::unique_ptr<ItemTracking> classicTracking(TrackedModel& model);
std::unique_ptr<ItemTracking> modernTracking(TrackedModel& model, platform::Workspace& workspace);

}  // namespace kestrune
