// A Connection pointed at the suite's cluster as the service account.
#pragma once

#include "TestEnv.h"
#include "data/Connection.h"

inline void pointAtTestServer(lumivera::data::Connection &c, const QString &database = "lumivera") {
    const auto &pg = lumivera::test::pgServer();
    c.setParam("User_Name", pg.user);
    c.setParam("Password", pg.password);
    c.setParam("Server", pg.host);
    c.setParam("Port", pg.port);
    c.setParam("Database", database);
    c.setParam("ExtendedMetadata", "True");
}
