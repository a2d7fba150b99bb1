// The stand-in's log on standard error: one line per event, whole even when workers write at once.
#pragma once

#include <string_view>

namespace lumivera::vendor {

void logLine(std::string_view text);

} // namespace lumivera::vendor
