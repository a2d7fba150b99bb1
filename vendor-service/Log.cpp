// The stand-in's log on standard error: one line per event, whole even when workers write at once.
#include "Log.h"

#include <iostream>
#include <mutex>

namespace lumivera::vendor {

void logLine(std::string_view text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::clog << text << std::endl;
}

} // namespace lumivera::vendor
