// One executable per test folder: each test file registers its class under its own file name, and the
// folder's shared main runs the one class named on the command line, with the application type (or
// set-up) that file asks for. Included into every test source by the build.
#pragma once

#include <QStringList>
#include <QTest>

namespace orvane::testing {

// Runs one registered test class: builds its application, then QTest::qExec.
using TestRunner = int (*)(int argc, char** argv);

// Registers `run` under the base name of `file` ("tst_x"); a folder never has two files of one name.
struct TestRegistration {
    TestRegistration(const char* file, TestRunner run);
};

// The arguments that run the current test class again in a child of this program
// (QCoreApplication::applicationFilePath()): the class's name, then `testArguments`.
QStringList rerunArguments(const QStringList& testArguments);

} // namespace orvane::testing

// The test build may compile several test files as one translation unit, so the names these macros
// declare carry a number of their own (__COUNTER__ counts per translation unit).
#define ORVANE_TEST_JOIN_(a, b) a##b
#define ORVANE_TEST_JOIN(a, b) ORVANE_TEST_JOIN_(a, b)

// Registers a hand-written runner `int run(int argc, char** argv)` for a test that sets up its process
// before the application exists.
#define ORVANE_TEST_RUNNER(run) ORVANE_TEST_RUNNER_NAMED(run, ORVANE_TEST_JOIN(orvaneTestRegistration, __COUNTER__))
#define ORVANE_TEST_RUNNER_NAMED(run, registration)                                                                    \
    namespace {                                                                                                        \
    const orvane::testing::TestRegistration registration(__FILE__, run);                                               \
    }

// The body of Qt's own test main, as a registered runner instead of `main`.
#define ORVANE_TEST_WITH_SETUP(TestObject, ...)                                                                        \
    ORVANE_TEST_WITH_SETUP_NAMED(TestObject, ORVANE_TEST_JOIN(orvaneRunTest, __COUNTER__), __VA_ARGS__)
#define ORVANE_TEST_WITH_SETUP_NAMED(TestObject, runner, ...)                                                          \
    namespace {                                                                                                        \
    int runner(int argc, char** argv)                                                                                  \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    }                                                                                                                  \
    ORVANE_TEST_RUNNER(runner)

// As QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN.
#define ORVANE_TEST_MAIN(TestObject) ORVANE_TEST_WITH_SETUP(TestObject, QTEST_MAIN_SETUP())
#define ORVANE_TEST_GUILESS_MAIN(TestObject) ORVANE_TEST_WITH_SETUP(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define ORVANE_TEST_APPLESS_MAIN(TestObject) ORVANE_TEST_WITH_SETUP(TestObject)

// Qt's macros define `main`, which the folder's executable already has: say what to use instead.
#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#undef QTEST_APPLESS_MAIN
#define QTEST_MAIN(TestObject) static_assert(false, "test files register their class: use ORVANE_TEST_MAIN")
#define QTEST_GUILESS_MAIN(TestObject)                                                                                 \
    static_assert(false, "test files register their class: use ORVANE_TEST_GUILESS_MAIN")
#define QTEST_APPLESS_MAIN(TestObject)                                                                                 \
    static_assert(false, "test files register their class: use ORVANE_TEST_APPLESS_MAIN")

// Work a test waits for can take several seconds on a machine busy with other builds, and Qt's default of
// five seconds would then fail a test that only waited. These waits still end as soon as their condition
// holds; a wait with a bound of its own names it with the _WITH_TIMEOUT forms.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 60000)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 60000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 60000)
