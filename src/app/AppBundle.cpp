/*
 * Asks the platform's main bundle whether it is an application.
 */
#include "app/AppBundle.h"

#include "platform/System.h"

namespace kestrune {

bool runsAsApplication(platform::System& system) { return system.mainBundle().isApplication(); }

}  // namespace kestrune
