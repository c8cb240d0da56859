// The start-up sweep of recordings that never ended: a program that died while recording leaves its claim
// unlocked, and the sweep removes that recording's temporary files and nothing else; a live claim is left
// alone.
#include "recording/RecordingClaim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace orvane;

namespace {

const char* const ClaimAndDie = "ORVANE_TEST_CLAIM_AND_DIE";

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

} // namespace

class TestRecordingClaim : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    // Runs this test program as a recording program that claims `target` and then dies without a clean-up.
    bool claimInADyingProgram(const QString& target)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ClaimAndDie), target);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    orvane::testing::rerunArguments({QStringLiteral("aLiveClaimIsLeftAlone")}));
        return child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 7;
    }

    QStringList filesIn() const { return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QByteArray target = qgetenv(ClaimAndDie);
        if (!target.isEmpty()) {
            // The claim is never released: the program ends as if it crashed.
            auto* claim = new RecordingClaim(QString::fromUtf8(target));
            std::_Exit(claim->held() ? 7 : 1);
        }
    }

    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        RecordingClaim::removeAbandoned();
    }

    void theSweepRemovesOnlyWhatADeadRecordingLeft_data()
    {
        QTest::addColumn<QString>("name"); // the claimed target's file name; empty: a relative target
        QTest::addColumn<bool>("removed"); // its temporary files are removed
        QTest::newRow("a recording's target") << QStringLiteral("录屏_20250131_235959_0a1b2c3d.mp4") << true;
        QTest::newRow("a file the program did not name") << QStringLiteral("notes.mp4") << false;
        QTest::newRow("a relative target") << QString() << false;
    }
    void theSweepRemovesOnlyWhatADeadRecordingLeft()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        const QString fileName = name.isEmpty() ? QStringLiteral("录屏_20250131_235959_0a1b2c3d.mp4") : name;
        const QString target = dir->filePath(fileName);
        for (const QString& file : RecordingClaim::temporaryFiles(target))
            QVERIFY(touch(file));
        QVERIFY(touch(target));
        QVERIFY(touch(dir->filePath(QStringLiteral("other.mp4.video.mp4"))));
        QVERIFY(claimInADyingProgram(name.isEmpty() ? fileName : target));

        QCOMPARE(RecordingClaim::removeAbandoned(), 1);
        QStringList expected{fileName, QStringLiteral("other.mp4.video.mp4")};
        if (!removed) {
            for (const QString& file : RecordingClaim::temporaryFiles(fileName))
                expected << file;
        }
        expected.sort();
        QCOMPARE(filesIn(), expected);
        // The claim itself is gone too.
        QCOMPARE(RecordingClaim::removeAbandoned(), 0);
    }

    void aLiveClaimIsLeftAlone()
    {
        const QString target = dir->filePath(QStringLiteral("录屏_20250131_235959_0a1b2c3d.mp4"));
        const QStringList temporary = RecordingClaim::temporaryFiles(target);
        for (const QString& file : temporary)
            QVERIFY(touch(file));
        {
            const RecordingClaim claim(target);
            QVERIFY(claim.held());
            QCOMPARE(RecordingClaim::removeAbandoned(), 0);
            QCOMPARE(filesIn().size(), 3);
        }
        // A claim released by its recording leaves the files to that recording and nothing to sweep.
        QCOMPARE(RecordingClaim::removeAbandoned(), 0);
        QCOMPARE(filesIn().size(), 3);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingClaim)
#include "tst_recordingclaim.moc"
