#pragma once

#include "shell/widgets/Application.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QtTest>

// The body of a main that runs TestObject with a widgets application, in its own folders.
#define VELMORA_GUI_TEST_RUN(TestObject)                                                                               \
    TestEnvironment environment;                                                                                       \
    QApplication app(argc, argv);                                                                                      \
    environment.applyIdentity();                                                                                       \
    TestObject tc;                                                                                                     \
    QTEST_SET_MAIN_SOURCE_PATH                                                                                         \
    return QTest::qExec(&tc, argc, argv);

// As VELMORA_TEST_MAIN, with a widgets application for tests that drive windows.
#define VELMORA_GUI_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        VELMORA_GUI_TEST_RUN(TestObject)                                                                               \
    }

// A test that starts its own executable again as the program the user runs: with childVariable
// set, the process is the program (runVelmora, after prepareChild as a pre-routine); otherwise
// it is the test, as VELMORA_GUI_TEST_MAIN.
#define VELMORA_GUI_TEST_MAIN_WITH_CHILD(TestObject, childVariable, prepareChild)                                      \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsSet(childVariable)) {                                                                \
            qAddPreRoutine(prepareChild);                                                                              \
            return runVelmora(argc, argv);                                                                             \
        }                                                                                                              \
        VELMORA_GUI_TEST_RUN(TestObject)                                                                               \
    }
