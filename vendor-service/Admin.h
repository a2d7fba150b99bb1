// The stand-in's command-line administration: technicians in, audit records out.
#pragma once

#include "Store.h"

#include <iosfwd>
#include <string>

namespace lumivera::vendor {

// Adds the technician or replaces its password and level. The password is the first line of
// passwordInput, so that it never shows in a process list or a shell history; it is hashed with that
// many iterations.
void setTechnician(Store &store, const std::string &name, const std::string &level, int iterations,
                   std::istream &passwordInput);

// Writes every audit record, oldest first, as one JSON object per line.
void listAuditRecords(const Store &store, std::ostream &out);

} // namespace lumivera::vendor
