// lumivera-vendor-service: the stand-in for the vendor's QMWServices web service, for the demo and the
// tests. It serves logins and the audit log over HTTPS on a loopback address and keeps them in SQLite.
#include "Admin.h"
#include "Options.h"

#include <iostream>

int main(int argc, char **argv) {
    using namespace lumivera::vendor;
    try {
        const Options options = parseOptions(argc, argv);
        Store store(options.database);
        if (options.command == "serve")
            serve(store, options.server);
        else if (options.command == "set-technician")
            setTechnician(store, options.arguments[0], options.arguments[1], options.server.hashIterations,
                          std::cin);
        else
            listAuditRecords(store, std::cout);
        return 0;
    } catch (const UsageError &e) {
        std::cerr << "lumivera-vendor-service: " << e.what() << '\n' << kUsage;
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "lumivera-vendor-service: " << e.what() << '\n';
        return 1;
    }
}
