// The desktop opener runs as a watched process: its exit status decides the outcome, the address
// reaches it as one argument, and a vanished receiver hears nothing.
#include "platform/DesktopOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

using namespace orvane;

// Runs the desktop opener against small shell scripts in a temporary folder instead of the
// system's own command. A script records its arguments and exits with a chosen status, so a test
// can compare what the opener was given with what the callback was told. Results arrive through
// the event loop, hence the waiting on an optional or a counter. The chosen command and the record
// file are shared by the tests and reset after each one.
class TestDesktopOpener : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A stand-in opener: writes each argument on a line of `record`, then exits with `status`.
    QString standIn(int status, int sleepSeconds = 0)
    {
        const QString path = dir.filePath(QStringLiteral("opener-%1-%2").arg(status).arg(sleepSeconds));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        // The arguments fill %1 to %3 in order: record path, sleep, status. The %s meant for
        // printf is no place marker and stays. Recording comes before the sleep, so the record
        // exists while the script still runs.
        script.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nsleep %2\nexit %3\n")
                .arg(dir.filePath(QStringLiteral("record")))
                .arg(sleepSeconds)
                .arg(status)
                .toUtf8());
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A missing record reads as an empty list, which is how a test sees that no opener ran.
    QStringList recorded() const
    {
        QFile file(dir.filePath(QStringLiteral("record")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Runs after every data row too. Scripts append to the record, so one left behind would add
    // its lines to the next row's.
    void cleanup()
    {
        setDesktopOpenerCommand(QString());
        QFile::remove(dir.filePath(QStringLiteral("record")));
    }

    void exitStatusDecides_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("reason");
        QTest::newRow("application found") << 0 << true << QString();
        QTest::newRow("no application") << 3 << false
                                        << QStringLiteral("没有应用程序能打开此文件（系统打开程序退出代码 3）。");
        QTest::newRow("action failed") << 4 << false
                                       << QStringLiteral("没有应用程序能打开此文件（系统打开程序退出代码 4）。");
    }

    void exitStatusDecides()
    {
        QFETCH(int, status);
        QFETCH(bool, opened);
        QFETCH(QString, reason);
        setDesktopOpenerCommand(standIn(status));
        QObject receiver;
        // Stays empty until the callback runs, which keeps "no answer yet" apart from "not
        // opened".
        std::optional<DesktopOpenResult> result;
        // A name with blanks, quotes and a leading dash is still one argument, never options or words.
        const QString file = dir.filePath(QStringLiteral("-a clip 'x'; y.mp4"));
        openWithDesktop(QUrl::fromLocalFile(file), &receiver, [&](const DesktopOpenResult& r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(result->opened, opened);
        QCOMPARE(result->reason, reason);
        // The opener receives the plain local path, not a file URL, and exactly once.
        QCOMPARE(recorded(), QStringList{file});
    }

    void missingOpenerIsReported()
    {
        setDesktopOpenerCommand(dir.filePath(QStringLiteral("no-such-opener")));
        QObject receiver;
        std::optional<DesktopOpenResult> result;
        openWithDesktop(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4"))), &receiver,
                        [&](const DesktopOpenResult& r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(!result->opened);
        QVERIFY2(result->reason.startsWith(QStringLiteral("无法启动系统打开程序 ")), qPrintable(result->reason));
    }

    // An opener that stays with the application it started has done its part.
    void openerStillRunningCountsAsOpened()
    {
        // This script sleeps 3 seconds and then fails with 5. The answer is awaited for 2 seconds
        // at most, so a success cannot stem from the exit status.
        setDesktopOpenerCommand(standIn(5, 3));
        QObject receiver;
        std::optional<DesktopOpenResult> result;
        openWithDesktop(
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4"))), &receiver,
            [&](const DesktopOpenResult& r) { result = r; }, 200);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QVERIFY(result->opened);
        // Its later failure is not reported a second time.
        int calls = 0;
        openWithDesktop(
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.mp4"))), &receiver,
            [&](const DesktopOpenResult&) { ++calls; }, 200);
        // Outlasts the 3 second sleep with 800 ms to spare, so the exit with status 5 falls within
        // the wait and a second call would be counted.
        QTest::qWait(3800);
        QCOMPARE(calls, 1);
    }

    void goneReceiverHearsNothing()
    {
        setDesktopOpenerCommand(standIn(3));
        bool called = false;
        {
            // The receiver is destroyed at the end of this block, before the event loop runs
            // again, so the outcome arrives with nobody left to hear it.
            auto receiver = std::make_unique<QObject>();
            openWithDesktop(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4"))), receiver.get(),
                            [&](const DesktopOpenResult&) { called = true; });
        }
        QTest::qWait(1500);
        QVERIFY(!called);
    }

    void invalidAddressIsRefused()
    {
        // This script would report success if started, so a refusal together with an empty record
        // shows the address was turned down beforehand. The callback is still called.
        setDesktopOpenerCommand(standIn(0));
        QObject receiver;
        std::optional<DesktopOpenResult> result;
        openWithDesktop(QUrl(), &receiver, [&](const DesktopOpenResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->opened);
        QVERIFY(recorded().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
