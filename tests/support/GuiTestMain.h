#pragma once

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QtTest>

// As VELMORA_TEST_MAIN, with a widgets application for tests that drive windows.
#define VELMORA_GUI_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        TestEnvironment environment;                                                                                   \
        QApplication app(argc, argv);                                                                                  \
        environment.applyIdentity();                                                                                   \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
