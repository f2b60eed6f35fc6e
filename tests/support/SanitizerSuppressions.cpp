// Font libraries keep process-lifetime caches and initialise fontconfig on a thread of pango's
// own, with synchronisation the sanitizers cannot see (the libraries are not instrumented).
// The sanitizer builds are told so, rather than failing every test that draws text. This file
// is compiled into every test executable (a library's copy would never be linked: nothing
// refers to these functions, the sanitizers look them up themselves).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libharfbuzz\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpangocairo-1.0.so\n"
           "race:libglib-2.0.so\n"
           // GDBus hands messages between its worker thread and the caller's under GLib's own
           // locks, which are not instrumented either.
           "race:libgio-2.0.so\n"
           "race:libharfbuzz.so\n"
           // cairo keeps freed patterns in pools it hands between threads with atomics of its
           // own: a pattern one capture's thread made and another's frees looks like a race.
           "race:libcairo.so\n";
}
