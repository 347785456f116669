#pragma once

#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QtTest>

// A test main that gives the test its own data, configuration and temporary folders
// before the application object exists, so nothing touches the user's real folders.
#define VELMORA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        TestEnvironment environment;                                                                                   \
        QGuiApplication app(argc, argv);                                                                               \
        environment.applyIdentity();                                                                                   \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
