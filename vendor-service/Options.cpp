// The stand-in's command line.
#include "Options.h"

#include <charconv>
#include <map>
#include <string_view>

namespace lumivera::vendor {

// Turns argv into an Options or throws UsageError. The command is looked up first, since it fixes
// how many plain arguments must follow; one pass then sorts the rest into option and value pairs
// and plain arguments, and the checks that need the whole line come last. Options not given keep
// the defaults set in ServerOptions.
const char *const kUsage =
    "usage:\n"
    "  lumivera-vendor-service serve --database FILE --cert FILE --key FILE\n"
    "        [--address 127.0.0.1] [--port 0] [--host localhost] [--timeout 5] [--workers 256]\n"
    "        [--max-per-address 64] [--iterations 600000]\n"
    "  lumivera-vendor-service set-technician --database FILE [--iterations 600000] NAME LEVEL\n"
    "        (password on standard input)\n"
    "  lumivera-vendor-service list-audit --database FILE                  (one JSON object per line)\n";

namespace {

// Takes the text only when from_chars consumes all of it and the value lies within min and max,
// both included. For a port, "80" gives 80, while "80x" leaves a rest, an empty text or "+80" is
// an error, and "65536" is above the maximum. A number too big for int sets error as well.
int parseNumber(const std::string &option, const std::string &text, int min, int max) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw UsageError(option + " needs a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return value;
}

} // namespace

Options parseOptions(int argc, char **argv) {
    if (argc < 2)
        throw UsageError("no command");
    Options o;
    o.command = argv[1];
    const std::map<std::string, std::size_t> argumentCounts = {
        {"serve", 0}, {"set-technician", 2}, {"list-audit", 0}};
    const auto expected = argumentCounts.find(o.command);
    if (expected == argumentCounts.end())
        throw UsageError("unknown command " + o.command);

    // The values point into o, so text options need no branch of their own below; o has to stay
    // where it is until the loop ends.
    const std::map<std::string_view, std::string *> texts = {{"--database", &o.database},
                                                             {"--cert", &o.server.certFile},
                                                             {"--key", &o.server.keyFile},
                                                             {"--address", &o.server.address},
                                                             {"--host", &o.server.host}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.starts_with("--")) {
            o.arguments.push_back(arg);
            continue;
        }
        if (i + 1 >= argc)
            throw UsageError(arg + " needs a value");
        // Steps over the value so that the loop does not read it again. It is taken as it stands,
        // even with a leading "--", and a repeated option replaces the earlier value.
        const std::string value = argv[++i];
        if (const auto text = texts.find(arg); text != texts.end())
            *text->second = value;
        else if (arg == "--port")
            o.server.port = parseNumber(arg, value, 0, 65535);
        else if (arg == "--iterations")
            o.server.hashIterations = parseNumber(arg, value, kMinimumIterations, 100000000);
        else if (arg == "--workers")
            o.server.workers = parseNumber(arg, value, 1, 1024);
        else if (arg == "--max-per-address")
            o.server.maxPerAddress = parseNumber(arg, value, 1, 4096);
        else if (arg == "--timeout")
            o.server.timeoutSeconds = parseNumber(arg, value, 1, 3600);
        else
            throw UsageError("unknown option " + arg);
    }
    if (o.database.empty())
        throw UsageError("--database is required");
    if (o.command == "serve" && (o.server.certFile.empty() || o.server.keyFile.empty()))
        throw UsageError("serve needs --cert and --key");
    // Plain arguments may stand between options, so they can be counted only after the loop.
    if (o.arguments.size() != expected->second)
        throw UsageError(o.command + " takes " + std::to_string(expected->second) + " argument(s)");
    return o;
}

} // namespace lumivera::vendor
