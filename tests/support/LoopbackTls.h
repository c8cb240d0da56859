// A test certificate authority and a server certificate for the loopback server, made at test start.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace orvane::testing {

// Made once per test process by the openssl command-line tool in a temporary folder (removed once
// read): an authority and a certificate it signed for "localhost" and 127.0.0.1, both valid for
// two days. install() makes the authority the only one this process trusts by default, so the
// code under test verifies the loopback server as it would verify the real one.
class LoopbackTls {
public:
    // Call from the test's main before any test runs; false with the reason when the tool is
    // missing or fails (the reason stays available through failure()).
    static bool install();
    // The installed certificates, or null when install() failed or was not called.
    static const LoopbackTls* installed();
    static QString failure();

    // CI always provides the tool; elsewhere tests that need it are skipped.
    static bool required() { return qEnvironmentVariableIsSet("CI"); }

    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey privateKey;
};

} // namespace orvane::testing

// The installed certificates, or skips the test (fails it under CI).
#define ORVANE_REQUIRE_TLS()                                                                                           \
    do {                                                                                                               \
        if (!orvane::testing::LoopbackTls::installed()) {                                                              \
            if (orvane::testing::LoopbackTls::required())                                                              \
                QFAIL(qPrintable(orvane::testing::LoopbackTls::failure()));                                            \
            QSKIP(qPrintable(QStringLiteral("TLS: ") + orvane::testing::LoopbackTls::failure()));                      \
        }                                                                                                              \
    } while (false)

// A registered test runner that installs the test authority before the tests run.
#define ORVANE_TLS_TEST_MAIN(TestObject, Application)                                                                  \
    namespace {                                                                                                        \
    int orvaneRunTlsTest(int argc, char** argv)                                                                        \
    {                                                                                                                  \
        Application app(argc, argv);                                                                                   \
        orvane::testing::LoopbackTls::install();                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }                                                                                                                  \
    }                                                                                                                  \
    ORVANE_TEST_RUNNER(orvaneRunTlsTest)
