#include "app/AppBundle.h"

#include "platform/System.h"

namespace kestrune {

bool runsAsApplication() { return platform::current().mainBundle().isApplication(); }

}  // namespace kestrune
