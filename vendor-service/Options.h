// The stand-in's command line.
#pragma once

#include "Server.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace lumivera::vendor {

extern const char *const kUsage;

class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Options {
    std::string command; // serve, set-technician or list-audit
    std::string database;
    ServerOptions server;
    std::vector<std::string> arguments; // what follows the options
};

// Throws UsageError for an unknown command or option, a missing value or a wrong number of arguments.
Options parseOptions(int argc, char **argv);

} // namespace lumivera::vendor
