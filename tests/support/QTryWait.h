// QTRY_* waits without Qt's own loop where that loop does not build with our warnings: from Qt 6.7 on
// it narrows a 64-bit millisecond count into an int, and GCC reports that at every use under
// -Wconversion (the macro expands in our file, so Qt's headers being system headers does not hide it).
// Included before every test's own sources (see lumivera_add_test); the wait is the same: events are
// processed until the condition holds, the test has already failed, or the time is up, and the
// QVERIFY/QCOMPARE that follows judges the outcome.
#pragma once

#include <QtTest/qtestcase.h>

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeoutAsGiven)                                                                      \
    static_cast<void>(QTest::qWaitFor(                                                                       \
        [&]() -> bool { return (QTest::runningTest() && QTest::currentTestResolved()) || (expr); },          \
        QDeadlineTimer([&] {                                                                                 \
            using namespace std::chrono_literals;                                                            \
            return std::chrono::milliseconds{timeoutAsGiven};                                                \
        }())));
#endif
