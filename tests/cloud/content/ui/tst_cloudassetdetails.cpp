// The asset details dialog: rating summary and eligibility, contribution visibility and note
// length, closing refused while a request runs, and previews (player or system video player).
#include "WorkspaceContentRoutes.h"
#include "cloud/client/CloudTestFixtures.h"
#include "cloud/content/ui/CloudAssetDetails.h"
#include "i18n/UiLanguage.h"
#include "support/ModalDialogs.h"
#include "platform/DesktopOpener.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <tuple>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Drives the asset details dialog against the loopback double and checks what it shows and sends.
// A test starts the double, sets up the store and calls runDetails(), which blocks in the modal
// dialog while a scenario clicks and waits inside it. The scenario copies what it sees into
// locals, and these are compared after the dialog has closed, since a failed check inside a lambda
// would leave just the lambda. At least one local starts with a value the test rejects, so a
// scenario that gives up early fails it.
const QString assetId = QStringLiteral("7d1f0c2a-3b4e-4f5a-9b6c-1d2e3f4a5b6c");

// Owner 42 is the signed-in account, so that value makes the record the user's own work.
// Previewing is permitted in each record; the tests vary the rest.
QJsonObject assetRecord(qint64 owner, bool publicDownload, const QString& status, const QString& kind = "project")
{
    return {{"id", assetId},
            {"title", "Show"},
            {"description", "Lights"},
            {"owner", QJsonObject{{"id", owner}}},
            {"public_preview", true},
            {"public_download", publicDownload},
            {"current_version", QJsonObject{{"has_preview", true}, {"status", status}, {"kind", kind}}}};
}

template<typename T>
T* part(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

QString statusOf(QWidget* dialog)
{
    return part<QLabel>(dialog, "ResourceInteractionStatus")->text();
}

// Closes the details dialog as soon as it lets itself be closed.
void closeSoon(QDialog* dialog)
{
    // The dialog refuses to close while a request runs, so a single reject() may do nothing; the
    // timer repeats it every 20 ms. As a child of the dialog it dies with it.
    auto* retry = new QTimer(dialog);
    QObject::connect(retry, &QTimer::timeout, dialog, [dialog] { dialog->reject(); });
    retry->start(20);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so each row
// works with its own server, store and client.
class TestCloudAssetDetails : public QObject {
    Q_OBJECT

    WorkspaceContentDouble m_double;
    // These three borrow from m_double: startDouble() sets them, and after cleanup() the server
    // and client pointers dangle until the next start.
    LoopbackHttpServer* m_server = nullptr;
    WorkspaceContentStore* m_store = nullptr;
    CloudClient* m_client = nullptr;

    // The double, a client signed in as account 42 (or signed out) and the store.
    void startDouble(bool signedIn)
    {
        bool signInOk = true;
        m_double.start([&](CloudClient& client, LoopbackHttpServer& server) {
            if (signedIn)
                signInOk = test::signIn(client, server);
        });
        QVERIFY(signInOk);
        m_server = m_double.server.get();
        m_store = m_double.store.get();
        m_client = m_double.client.get();
    }

    // Runs the dialog for `asset`; `scenario` acts on it once it is shown, then it is closed. An
    // input dialog opened meanwhile goes to `input` (its own poller: the driver is busy running the
    // scenario).
    void runDetails(const QJsonObject& asset, const std::function<void(QDialog*)>& scenario,
                    const std::function<void(QInputDialog*)>& input = {})
    {
        ModalDialogDriver driver([&](QDialog* dialog) {
            if (dialog->objectName() != QLatin1String("CloudAssetDetails"))
                return;
            // The scenario may spin nested event loops. Closing starts when it returns, so the
            // dialog stays open for as long as it waits.
            scenario(dialog);
            closeSoon(dialog);
        });
        QTimer inputs;
        QObject::connect(&inputs, &QTimer::timeout, &inputs, [&input] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // The timer fires every 5 ms and can find the same dialog again before it has closed;
            // the property makes sure that input gets it once.
            if (dialog && input && !dialog->property("testDriven").toBool()) {
                dialog->setProperty("testDriven", true);
                input(dialog);
            }
        });
        inputs.start(5);
        // Has to block until the dialog is closed: the driver, the timer and the references they
        // capture live in this stack frame.
        showCloudAssetDetails(*m_client, asset, nullptr);
    }

private Q_SLOTS:
    // The expected texts are the Chinese ones, which false selects.
    void init() { setUiLanguage(false); }
    void cleanup() { m_double.stop(); }

    // The id "42" is the one thing wrong with the record. The driver would reject a dialog that
    // did open, so a failure shows as a count and not as a hang.
    void recordsWithoutAUuidOpenNothing()
    {
        startDouble(false);
        int shown = 0;
        ModalDialogDriver driver([&shown](QDialog* dialog) {
            ++shown;
            dialog->reject();
        });
        QJsonObject asset = assetRecord(42, true, "ready");
        asset.insert("id", "42");
        showCloudAssetDetails(*m_client, asset, nullptr);
        QCOMPARE(shown, 0);
    }

    // The texts are read without waiting, since nothing is fetched when signed out. The two button
    // flags start opposite to the expected values, so they have to be read for the test to pass.
    void signedOutMembersSeeNoRating()
    {
        startDouble(false);
        QString summary;
        bool rateEnabled = true;
        bool previewEnabled = false;
        QSize size;
        runDetails(assetRecord(42, true, "ready"), [&](QDialog* dialog) {
            summary = part<QLabel>(dialog, "ResourceRatingSummary")->text();
            rateEnabled = part<QPushButton>(dialog, "ResourceRate")->isEnabled();
            previewEnabled = part<QPushButton>(dialog, "ResourcePreview")->isEnabled();
            size = dialog->size();
        });
        QCOMPARE(summary, QStringLiteral("登录后可评分；请先预览作品。"));
        QVERIFY(!rateEnabled);
        QVERIFY(previewEnabled);
        QCOMPARE(size, QSize(580, 440));
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The score column is what the spin box is preset to: the user's own score, or 5 when there is
    // none. An empty status means that rating is allowed.
    void ratingSummaryAndEligibility_data()
    {
        QTest::addColumn<QJsonObject>("rating");
        QTest::addColumn<qint64>("owner");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("status");

        // 3.96 is shown with one decimal and so rounds to 4.0.
        QTest::newRow("not rated")
            << QJsonObject{{"average", 3.96}, {"count", 8}, {"my_score", QJsonValue()}, {"can_rate", true}} << qint64(7)
            << QStringLiteral("平均 4.0 星 · 8 人评分 · 我的评分：未评分") << 5 << QString();
        QTest::newRow("rated 4") << QJsonObject{{"average", 4}, {"count", 1}, {"my_score", 4}, {"can_rate", true}}
                                 << qint64(7) << QStringLiteral("平均 4.0 星 · 1 人评分 · 我的评分：4") << 4
                                 << QString();
        // count and can_rate are left out: a missing count reads as 0 and a missing can_rate as
        // not eligible.
        QTest::newRow("not yet eligible") << QJsonObject{{"average", 0}, {"my_score", QJsonValue()}} << qint64(7)
                                          << QStringLiteral("平均 0.0 星 · 0 人评分 · 我的评分：未评分") << 5
                                          << QStringLiteral("实际预览后可评分；账号也需符合服务端资格。");
        // can_rate is missing here too, but owner 42 is the user, and that message takes
        // precedence.
        QTest::newRow("own work") << QJsonObject{{"average", 5}, {"count", 2}, {"my_score", QJsonValue()}} << qint64(42)
                                  << QStringLiteral("平均 5.0 星 · 2 人评分 · 我的评分：未评分") << 5
                                  << QStringLiteral("不能评价自己的作品。");
    }

    void ratingSummaryAndEligibility()
    {
        QFETCH(QJsonObject, rating);
        QFETCH(qint64, owner);
        QFETCH(QString, summary);
        QFETCH(int, score);
        QFETCH(QString, status);
        startDouble(true);
        m_store->rating = rating;
        QString shownSummary = QStringLiteral("(not shown)");
        int shownScore = 0;
        QString shownStatus;
        bool rateEnabled = false;
        runDetails(assetRecord(owner, false, "ready"), [&](QDialog* dialog) {
            auto* label = part<QLabel>(dialog, "ResourceRatingSummary");
            // The summary stays empty until the rating has arrived. If the wait times out, "(not
            // shown)" remains and the first comparison fails.
            if (!QTest::qWaitFor([label] { return !label->text().isEmpty(); }))
                return;
            shownSummary = label->text();
            shownScore = part<QSpinBox>(dialog, "ResourceScore")->value();
            shownStatus = statusOf(dialog);
            rateEnabled = part<QPushButton>(dialog, "ResourceRate")->isEnabled();
        });
        QCOMPARE(shownSummary, summary);
        QCOMPARE(shownScore, score);
        QCOMPARE(shownStatus, status);
        QCOMPARE(rateEnabled, status.isEmpty());
    }

    void ratingIsPostedAndRefreshed()
    {
        startDouble(true);
        m_store->rating = QJsonObject{{"average", 4}, {"count", 1}, {"my_score", QJsonValue()}, {"can_rate", true}};
        QString summary;
        runDetails(assetRecord(7, false, "ready"), [&](QDialog* dialog) {
            auto* rate = part<QPushButton>(dialog, "ResourceRate");
            if (!QTest::qWaitFor([rate] { return rate->isEnabled(); }))
                return;
            part<QSpinBox>(dialog, "ResourceScore")->setValue(3);
            rate->click();
            auto* label = part<QLabel>(dialog, "ResourceRatingSummary");
            // The double stores the posted score as my_score, so the refreshed summary ends in 3.
            // Average and count stay at 4.0 and 1 because the double does not recompute them.
            std::ignore = QTest::qWaitFor([label] { return label->text().endsWith(QStringLiteral("：3")); });
            summary = label->text();
        });
        QCOMPARE(summary, QStringLiteral("平均 4.0 星 · 1 人评分 · 我的评分：3"));
        // Taken after the dialog has closed; held during runDetails() it would block the handlers
        // that have to answer the dialog.
        QMutexLocker lock(&m_store->mutex);
        QCOMPARE(m_store->ratingPosts, (QList<QJsonObject>{QJsonObject{{"score", 3}}}));
    }

    // The first row meets the three conditions; each later row breaks one of them.
    void contributionIsOfferedToOwnersOfPublicReadyWorks_data()
    {
        QTest::addColumn<qint64>("owner");
        QTest::addColumn<bool>("publicDownload");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("offered");
        QTest::newRow("owner, public, ready") << qint64(42) << true << "ready" << true;
        QTest::newRow("not downloadable") << qint64(42) << false << "ready" << false;
        QTest::newRow("someone else's") << qint64(7) << true << "ready" << false;
        QTest::newRow("still processing") << qint64(42) << true << "processing" << false;
    }

    void contributionIsOfferedToOwnersOfPublicReadyWorks()
    {
        QFETCH(qint64, owner);
        QFETCH(bool, publicDownload);
        QFETCH(QString, status);
        QFETCH(bool, offered);
        startDouble(true);
        bool shown = !offered;
        bool previewEnabled = true;
        runDetails(assetRecord(owner, publicDownload, status), [&](QDialog* dialog) {
            shown = !part<QPushButton>(dialog, "ResourceContribute")->isHidden();
            // The preview button is disabled while the rating request runs, so its state means
            // something once the summary has arrived.
            std::ignore =
                QTest::qWaitFor([dialog] { return !part<QLabel>(dialog, "ResourceRatingSummary")->text().isEmpty(); });
            previewEnabled = part<QPushButton>(dialog, "ResourcePreview")->isEnabled();
        });
        QCOMPARE(shown, offered);
        QCOMPARE(previewEnabled, status == QLatin1String("ready"));
    }

    // The limits are 10 and 500 characters, both included, counted after trimming. The first row
    // has 13 characters but 9 once trimmed, so counting before trimming would let it through.
    void contributionNotesAreTrimmedAndBounded_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("sent");
        QTest::newRow("9 after trimming") << QStringLiteral("  123456789  ") << false;
        QTest::newRow("10") << QStringLiteral(" 1234567890\n") << true;
        QTest::newRow("500") << QString(500, QLatin1Char('n')) << true;
        QTest::newRow("501") << QString(501, QLatin1Char('n')) << false;
    }

    void contributionNotesAreTrimmedAndBounded()
    {
        QFETCH(QString, note);
        QFETCH(bool, sent);
        startDouble(true);
        QString status;
        runDetails(
            assetRecord(42, true, "ready"),
            [&](QDialog* dialog) {
                auto* contribute = part<QPushButton>(dialog, "ResourceContribute");
                if (!QTest::qWaitFor([contribute] { return contribute->isEnabled(); }))
                    return;
                // Opens the note input, which the second callback fills in from the timer in
                // runDetails().
                contribute->click();
                // The status is compared below, whichever way the wait ends.
                std::ignore = QTest::qWaitFor([dialog] {
                    return statusOf(dialog).startsWith(QStringLiteral("贡献已提交")) ||
                           statusOf(dialog).startsWith(QStringLiteral("许可说明"));
                });
                status = statusOf(dialog);
            },
            [&note](QInputDialog* input) {
                input->findChild<QPlainTextEdit*>()->setPlainText(note);
                input->accept();
            });
        QMutexLocker lock(&m_store->mutex);
        if (sent) {
            QCOMPARE(status, QStringLiteral("贡献已提交 · pending。审核后再结算奖励，本次未立即发放积分。"));
            QCOMPARE(m_store->contributions, (QList<QJsonObject>{QJsonObject{{"license_note", note.trimmed()}}}));
        } else {
            QCOMPARE(status, QStringLiteral("许可说明须为 10–500 字。"));
            QVERIFY(m_store->contributions.isEmpty());
        }
    }

    void closingWaitsForTheRunningRequest()
    {
        startDouble(true);
        m_store->holdRating = true;
        bool openWhileHeld = false;
        bool rowDisabled = false;
        runDetails(assetRecord(7, false, "ready"), [&](QDialog* dialog) {
            // A held request means that the rating read has arrived and its answer is waiting, so
            // the dialog is busy from here on.
            if (!QTest::qWaitFor([this] { return m_server->heldRequests().size() == 1; }))
                return;
            rowDisabled = !part<QPushButton>(dialog, "ResourcePreview")->isEnabled();
            // Escape and close() take different ways, through reject() and through the close
            // event; both must be refused.
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            QTest::qWait(50);
            openWhileHeld = dialog->isVisible();
            // Without the release the dialog would keep refusing, and closeSoon() would retry for
            // as long as the answer is held.
            m_server->releaseStalls();
        });
        QVERIFY(openWhileHeld);
        QVERIFY(rowDisabled);
    }

    // ratingRequests counts the read when the dialog opens, plus a second one after a preview that
    // succeeded. handedOver tells whether the opener was started, even if it then failed.
    void previewsOpenInThePlayerOrTheSystem_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("ratingRequests");
        QTest::addColumn<int>("openerExit");

        QTest::newRow("paged project") << "project"
                                       << QByteArray("{\"preview_schema\":2,\"lamps\":[{\"id\":\"a\",\"radius\":1,"
                                                     "\"rgb\":[1,2,3]}]}")
                                       << QStringLiteral("工程预览版本或规模不支持。") << false << 1 << 0;
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end: 4 + 8 + 4 = 16. The literal is split after \x18, as the f that follows would
        // otherwise be read as part of the hex escape.
        QTest::newRow("video") << "video"
                               << QByteArray("\x00\x00\x00\x18"
                                             "ftypisom\x00\x00\x02\x00",
                                             16)
                               << QString() << true << 2 << 0;
        // The desktop's opener finds no application: said so, and nothing counts as previewed.
        QTest::newRow("video without a player")
            << "video"
            << QByteArray("\x00\x00\x00\x18"
                          "ftypisom\x00\x00\x02\x00",
                          16)
            << QStringLiteral("无法打开系统视频播放器。\n没有应用程序能打开此文件（系统打开程序退出代码 3）。") << true
            << 1 << 3;
        // The content counts, not just the kind: the opener is not started, so the status has no
        // second line about an exit code.
        QTest::newRow("web page named as a video")
            << "video" << QByteArray("<html></html>") << QStringLiteral("无法打开系统视频播放器。") << false << 1 << 0;
    }

    void previewsOpenInThePlayerOrTheSystem()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        QFETCH(bool, handedOver);
        QFETCH(int, ratingRequests);
        QFETCH(int, openerExit);
        startDouble(true);
        m_store->previews.insert(assetId, bytes);
        // A stand-in for the desktop's opener that notes what it was given.
        QTemporaryDir openerDir;
        const QString handedFile = openerDir.filePath(QStringLiteral("handed"));
        // sh -c takes the first argument after the script as $0, here "opener", so the file path
        // added after it becomes $1. The script appends a line per call, so a second launch would
        // show as two lines, and it exits with the row's code.
        setDesktopOpenerCommand(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("printf '%s\\n' \"$1\" >> '%1'; exit %2").arg(handedFile).arg(openerExit),
             QStringLiteral("opener")});
        // Runs even when a failed comparison returns early; otherwise later tests would still
        // launch this script.
        const auto restore = qScopeGuard([] { setDesktopOpenerCommand(QString()); });
        QString shownStatus = QStringLiteral("(not shown)");
        runDetails(assetRecord(7, false, "ready", kind), [&](QDialog* dialog) {
            auto* preview = part<QPushButton>(dialog, "ResourcePreview");
            if (!QTest::qWaitFor([preview] { return preview->isEnabled(); }))
                return;
            preview->click();
            const auto ratings = [this] {
                return m_server->requestCount("GET", QStringLiteral("/api/v1/assets/%1/rating/").arg(assetId));
            };
            // In rows that expect one rating request the count can be right before the click, so
            // the other two conditions do the waiting: the button is enabled again and the interim
            // text is gone.
            std::ignore = QTest::qWaitFor([&] {
                return ratings() == ratingRequests && preview->isEnabled() &&
                       statusOf(dialog) != QStringLiteral("正在用系统播放器打开预览…");
            });
            shownStatus = statusOf(dialog);
        });
        QCOMPARE(shownStatus, status);
        QFile handed(handedFile);
        // If the opener did not run there is no file to open, and the list is empty.
        const QStringList opened = handed.open(QIODevice::ReadOnly)
                                       ? QString::fromUtf8(handed.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                       : QStringList();
        QCOMPARE(opened.size(), handedOver ? 1 : 0);
        if (handedOver)
            QVERIFY(opened.first().endsWith(QStringLiteral("/preview.mp4")));
        // Counted again after closing, when a late extra request would show as well.
        QCOMPARE(m_server->requestCount("GET", QStringLiteral("/api/v1/assets/%1/rating/").arg(assetId)),
                 ratingRequests);
    }
};

ORVANE_TEST_MAIN(TestCloudAssetDetails)
#include "tst_cloudassetdetails.moc"
