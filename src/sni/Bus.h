// The few steps every part of sni takes with the bus: a private connection to it, and an
// error's text as a person reads it. Used inside sni only.
#pragma once
#include <gio/gio.h>

#include <string>

#include "base/Expected.h"

namespace sni {

// A connection of its own (not GLib's shared one) to the bus at `address`; the session bus
// when empty. Its callbacks run on the thread-default main context of the caller. A bus that
// goes away does not end the process.
base::Expected<GDBusConnection*> connectToBus(const std::string& address);

// "no answer in time" for a timeout; else the message without GDBus's remote-error prefix.
std::string errorText(const GError* error);

// RequestName's answer (1 primary owner, 2 in the queue, 3 exists, 4 already owner), 0 on error.
guint32 requestName(GDBusConnection* bus, const std::string& name, guint flags);

}  // namespace sni
