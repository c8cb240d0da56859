// Announcements against the loopback double: which entries of a reply are kept, the status line
// for failed and malformed replies, the per-account read state in the settings, one request at a
// time, the ticker's steps, wrap-around and clicks, the detail dialog and the information centre.
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/account/ui/AnnouncementTicker.h"
#include "cloud/account/ui/InformationDialog.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "i18n/ui/UiTextBindings.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ModalDialogs.h"
#include "support/SettingsSandbox.h"
#include "support/UrlRecorder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QImage>
#include <QPaintEvent>
#include <QPalette>
#include <QWindow>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kAnnouncements = QStringLiteral("/api/v1/announcements/");

QString uuid(int n, bool upper = false)
{
    const QString text = QStringLiteral("%1-0000-4000-8000-0000000000ab").arg(n, 8, 16, QLatin1Char('0'));
    return upper ? text.toUpper() : text;
}

QJsonObject entry(const QString& id, const QString& title, const QString& revision = QStringLiteral("1"),
                  const QJsonValue& url = QString())
{
    return {{"id", id},
            {"revision", revision},
            {"title", title},
            {"body", QString(title + QStringLiteral(" body"))},
            {"url", url}};
}

QStringList titles(const QJsonArray& list)
{
    QStringList out;
    for (const QJsonValue& value : list)
        out << value.toObject().value("title").toString();
    return out;
}

QJsonObject results(const QJsonArray& list)
{
    return {{"results", list}};
}

} // namespace

class TestAnnouncements : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    QTemporaryDir settingsFolder;
    std::unique_ptr<QWidget> window;
    AnnouncementController* controller = nullptr;
    QMutex mutex;
    LoopbackReply reply; // what the announcement route answers, guarded by `mutex`

    void answer(const LoopbackReply& next)
    {
        QMutexLocker locker(&mutex);
        reply = next;
    }
    void answer(const QJsonArray& list) { answer(LoopbackReply::json(200, results(list))); }
    int requests() const { return server->requestCount("GET", kAnnouncements); }

    void signIn(const QString& user) { QVERIFY(client->login(user, QStringLiteral("secret")).ok()); }

    // A controller on the window, with a ticker, after its first refresh ended.
    void start()
    {
        controller = new AnnouncementController(client, window.get());
        // Each case asks for its refreshes itself; on a slow machine a case can outlast the minute's
        // poll, which would add requests of its own.
        controller->findChild<QTimer*>(QStringLiteral("AnnouncementPollTimer"))->stop();
        controller->createTicker(window.get());
        refreshAndWait();
    }
    void refreshAndWait()
    {
        const int before = requests();
        controller->refresh();
        // The first check after start may add a request of its own.
        QTRY_VERIFY(requests() > before);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 15000);
    }
    AnnouncementTicker* ticker() const { return window->findChild<AnnouncementTicker*>("WorkbenchAnnouncementTicker"); }
    // What the X server shows of a widget, and what painting the ticker again would show there.
    static QImage onScreen(const QWidget* widget)
    {
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        return widget->screen()
            ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage truePicture(AnnouncementTicker* ticker)
    {
        return ticker->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A ticker of one title at (20, 30), 300 x 22, over a plain background, the title in its middle;
    // each step moves the title by `step` ms (the running timer's steps too, so 0 holds it still).
    AnnouncementTicker* middleTicker(qint64& step)
    {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(0x30, 0x34, 0x3f));
        window->setPalette(palette);
        answer(QJsonArray{entry(uuid(1), "MMMMMMMM")});
        start();
        AnnouncementTicker* t = ticker();
        if (!t)
            return nullptr;
        t->setGeometry(20, 30, 300, 22);
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        step = 0;
        t->elapsedSinceStep = [&step] { return step; };
        t->setEntries(t->entries());
        QCoreApplication::processEvents();
        step = 200;
        while (t->offset() > t->width() / 2)
            t->advance();
        step = 0;
        QCoreApplication::processEvents();
        return t;
    }
    InformationDialog* centre() const { return window->findChild<InformationDialog*>("InformationAnnouncements"); }
    QListWidget* list() const { return childNamed<QListWidget>(centre(), QStringLiteral("AnnouncementList")); }
    QStringList listTexts() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QString status() const
    {
        // The status line sits on the announcement page, under the list.
        for (QLabel* label : list()->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->wordWrap())
                return label->text();
        return {};
    }
    QDialog* detail() const
    {
        const auto dialogs = window->findChildren<QDialog*>("AnnouncementDetail");
        return dialogs.isEmpty() ? nullptr : dialogs.constLast();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        testing::useSettingsFolder(settingsFolder.path());
    }

    void init()
    {
        setUiLanguage(false);
        QSettings().clear();
        QVERIFY(startServer());
        answer(QJsonArray());
        server->handle("GET", kAnnouncements, [this](const LoopbackRequest&) {
            QMutexLocker locker(&mutex);
            return reply;
        });
        server->handle("POST", QStringLiteral("/api/v1/auth/login/"), [](const LoopbackRequest& request) {
            const QString name = request.json().value("identifier").toString();
            const QJsonObject user{{"id", name == QLatin1String("ada") ? 42 : 7}, {"username", name}};
            return LoopbackReply::json(200, {{"access_token", QString("access-" + name)},
                                             {"refresh_token", QString("refresh-" + name)},
                                             {"user", user}});
        });
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::json(200, {}));
        connectClient();
        window = std::make_unique<QWidget>();
        window->resize(600, 200);
        window->show();
    }

    void cleanup()
    {
        if (server)
            server->releaseStalls();
        window.reset();
        controller = nullptr;
        stopCloud();
        setUiLanguage(false);
    }

    void keptEntries_data()
    {
        QTest::addColumn<QJsonArray>("reply");
        QTest::addColumn<QStringList>("kept");

        QJsonArray twelve;
        QStringList firstTen;
        for (int i = 1; i <= 12; ++i) {
            twelve.append(entry(uuid(i), QStringLiteral("t%1").arg(i)));
            if (i <= 10)
                firstTen << QStringLiteral("t%1").arg(i);
        }
        QTest::newRow("twelve valid: the first ten") << twelve << firstTen;

        QJsonArray withInvalid = twelve;
        withInvalid.insert(3, entry(QStringLiteral("not-an-id"), QStringLiteral("bad")));
        withInvalid.insert(5, QJsonValue(5));
        QTest::newRow("invalid ones do not count") << withInvalid << firstTen;

        QTest::newRow("first of equal ids wins; case makes ids differ")
            << QJsonArray{entry(uuid(10), "first"), entry(uuid(10), "second"), entry(uuid(10, true), "upper")}
            << QStringList{"first", "upper"};

        QJsonObject numeric = entry(uuid(1), "numeric id");
        numeric.insert("id", 12345);
        QJsonObject numericRevision = entry(uuid(2), "numeric revision");
        numericRevision.insert("revision", 3);
        QTest::newRow("numbers are not texts") << QJsonArray{numeric, numericRevision} << QStringList();
        QTest::newRow("blank title dropped, others trimmed")
            << QJsonArray{entry(uuid(1), " \t "), entry(uuid(2), "  padded  ")} << QStringList{"padded"};

        QJsonObject body65536 = entry(uuid(3), "body ok");
        body65536.insert("body", QString(65536, 'b'));
        QJsonObject body65537 = entry(uuid(4), "body long");
        body65537.insert("body", QString(65537, 'b'));
        QTest::newRow("length limits") << QJsonArray{entry(uuid(1), QString(500, 'T'), QString(128, 'r')),
                                                     entry(uuid(2), QString(501, 'U')),
                                                     entry(uuid(5), "rev long", QString(129, 'r')),
                                                     entry(uuid(6), "rev empty", QString()),
                                                     body65536,
                                                     body65537}
                                       << QStringList{QString(500, 'T'), "body ok"};
    }

    void keptEntries()
    {
        QFETCH(QJsonArray, reply);
        QFETCH(QStringList, kept);
        answer(reply);
        start();
        QCOMPARE(titles(controller->announcements()), kept);
    }

    void links_data()
    {
        QTest::addColumn<QJsonValue>("url");
        QTest::addColumn<QString>("kept");
        QTest::newRow("secure, normalised")
            << QJsonValue("HTTPS://Example.COM/news?id=1") << "https://example.com/news?id=1";
        QTest::newRow("plain web") << QJsonValue("http://example.com/news") << "";
        QTest::newRow("other scheme") << QJsonValue("javascript:alert(1)") << "";
        QTest::newRow("user information") << QJsonValue("https://user:pw@example.com/") << "";
        QTest::newRow("no host") << QJsonValue("https:///news") << "";
        QTest::newRow("relative") << QJsonValue("/news/1") << "";
        QTest::newRow("not a text") << QJsonValue(12) << "";
    }

    // An unusable address never drops the announcement, and only a kept one offers the button.
    void links()
    {
        QFETCH(QJsonValue, url);
        QFETCH(QString, kept);
        answer(QJsonArray{entry(uuid(1), "news", "1", url)});
        start();
        QCOMPARE(controller->announcements().size(), 1);
        QCOMPARE(controller->announcements().at(0).toObject().value("url").toString(), kept);

        UrlRecorder recorder(QStringLiteral("https"));
        controller->showDetail(controller->announcements().at(0).toObject());
        QDialog* dialog = detail();
        QVERIFY(dialog);
        QPushButton* open = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("打开相关页面 ↗"))
                open = button;
        QCOMPARE(open != nullptr, !kept.isEmpty());
        if (open) {
            open->click();
            QCOMPARE(recorder.urls, QList<QUrl>{QUrl(kept)});
            QVERIFY(dialog->isVisible());
        }
    }

    void failedRefresh_data()
    {
        QTest::addColumn<LoopbackReply>("failure");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("expected");
        const QString invalidZh = QStringLiteral("暂时无法刷新：公告数据格式无效。");
        QTest::newRow("results missing") << LoopbackReply::json(200, {{"items", QJsonArray()}}) << false << invalidZh;
        QTest::newRow("results an object")
            << LoopbackReply::json(200, {{"results", QJsonObject()}}) << false << invalidZh;
        QTest::newRow("results missing, English")
            << LoopbackReply::json(200, {}) << true << "Refresh unavailable: Invalid announcement data.";
        QTest::newRow("server error") << LoopbackReply::json(503, {{"detail", "down"}}) << false
                                      << QStringLiteral("暂时无法刷新：");
    }

    // The earlier list stays, and the ticker keeps its entries; the next good reply clears the error.
    void failedRefresh()
    {
        QFETCH(LoopbackReply, failure);
        QFETCH(bool, english);
        QFETCH(QString, expected);
        setUiLanguage(english);
        answer(QJsonArray{entry(uuid(1), "kept")});
        start();
        controller->language = english;
        controller->showCenter();
        QTRY_VERIFY(!controller->busy());
        answer(failure);
        refreshAndWait();
        QVERIFY2(status().startsWith(expected), qPrintable(status()));
        if (QTest::currentDataTag() == QLatin1String("server error"))
            QVERIFY(status().size() > expected.size()); // the client's error text follows
        else
            QCOMPARE(status(), expected);
        QCOMPARE(titles(controller->announcements()), QStringList{"kept"});
        QCOMPARE(titles(ticker()->entries()), QStringList{"kept"});
        QCOMPARE(listTexts(), QStringList{english ? "[Unread] kept" : QStringLiteral("[未读] kept")});

        answer(QJsonArray());
        refreshAndWait();
        QCOMPARE(status(), english ? QStringLiteral("No announcements. Checks every 60 seconds.")
                                   : QStringLiteral("暂无公告。每60秒自动检查。"));
        QVERIFY(ticker()->isHidden());
    }

    // Opening marks a revision read, in the settings under the service and the account; a new
    // revision is unread again; another account has marks of its own.
    void readState()
    {
        signIn(QStringLiteral("ada"));
        answer(QJsonArray{entry(uuid(1), "one", "2"), entry(uuid(2), "two")});
        start();
        controller->showCenter();
        QTRY_VERIFY(!controller->busy());
        QCOMPARE(listTexts(), (QStringList{QStringLiteral("[未读] one"), QStringLiteral("[未读] two")}));
        QCOMPARE(status(), QStringLiteral("查看详情后标为已读；已读公告仍可在这里查看。"));

        list()->setCurrentRow(0);
        childNamed<QPushButton>(centre(), QStringLiteral("AnnouncementViewDetail"))->click();
        QDialog* dialog = detail();
        QVERIFY(dialog);
        QCOMPARE(dialog->parent(), centre());
        QCOMPARE(childNamed<QTextEdit>(dialog, QStringLiteral("AnnouncementBody"))->toPlainText(),
                 QStringLiteral("one body"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(listTexts(), (QStringList{QStringLiteral("[已读] one"), QStringLiteral("[未读] two")}));
        QCOMPARE(list()->currentRow(), 0);
        QCOMPARE(titles(ticker()->entries()), QStringList{"two"});

        const QString key = QStringLiteral("Announcements/v1/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(server->baseUrl())) +
                            QStringLiteral("/42/read");
        QCOMPARE(controller->readStateKey(), key);
        QVERIFY(key.contains(QStringLiteral("http%3A%2F%2F127.0.0.1%3A")));
        QCOMPARE(QSettings().value(key).toByteArray(), "{\"" + uuid(1).toLatin1() + "\":\"2\"}");

        // A language switch re-renders without a request.
        const int before = requests();
        controller->language = true;
        controller->renderList();
        QCOMPARE(listTexts(), (QStringList{"[Read] one", "[Unread] two"}));
        QCOMPARE(status(),
                 QStringLiteral("Opening details marks an announcement read. Read announcements remain here."));
        QCOMPARE(requests(), before);
        controller->language = false;

        answer(QJsonArray{entry(uuid(1), "one", "3"), entry(uuid(2), "two")});
        refreshAndWait();
        QCOMPARE(listTexts(), (QStringList{QStringLiteral("[未读] one"), QStringLiteral("[未读] two")}));

        // Another account: empty at once, then its own (empty) marks; switching back restores them.
        answer(QJsonArray{entry(uuid(1), "one", "2")});
        signIn(QStringLiteral("bob"));
        controller->setAccountId(client->currentAccountId());
        QCOMPARE(controller->accountId(), 7);
        QCOMPARE(list()->count(), 0);
        refreshAndWait();
        QCOMPARE(listTexts(), QStringList{QStringLiteral("[未读] one")});
        signIn(QStringLiteral("ada"));
        refreshAndWait();
        QCOMPARE(controller->accountId(), 42);
        QCOMPARE(listTexts(), QStringList{QStringLiteral("[已读] one")});
    }

    void readStateBound_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("new id evicts the first key") << false;
        QTest::newRow("known id evicts nothing") << true;
    }

    void readStateBound()
    {
        QFETCH(bool, known);
        QJsonObject full;
        for (int i = 0; i < 1000; ++i)
            full.insert(QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("1"));
        const QString id = known ? QStringLiteral("k0500") : uuid(1);
        const QString first = QStringLiteral("k0000");
        controller = new AnnouncementController(client, window.get());
        QSettings().setValue(controller->readStateKey(), QJsonDocument(full).toJson(QJsonDocument::Compact));
        controller->setAccountId(5);
        controller->setAccountId(0);
        controller->markRead(QJsonObject{{"id", id}, {"revision", "9"}}, 0);
        const QJsonObject stored =
            QJsonDocument::fromJson(QSettings().value(controller->readStateKey()).toByteArray()).object();
        QCOMPARE(stored.size(), 1000);
        QCOMPARE(stored.contains(first), known);
        QCOMPARE(stored.value(id).toString(), QStringLiteral("9"));

        // A dialog opened for another account writes nothing.
        controller->markRead(QJsonObject{{"id", uuid(2)}, {"revision", "1"}}, 42);
        QVERIFY(!QSettings().value(controller->readStateKey()).toByteArray().contains(uuid(2).toLatin1()));
    }

    void unreadableReadState()
    {
        controller = new AnnouncementController(client, window.get());
        QSettings().setValue(controller->readStateKey(), QByteArray("[1,2"));
        controller->setAccountId(3);
        controller->setAccountId(0);
        answer(QJsonArray{entry(uuid(1), "one")});
        controller->createTicker(window.get());
        refreshAndWait();
        QCOMPARE(titles(ticker()->entries()), QStringList{"one"});
    }

    // A second refresh while one is in flight sends nothing; a reply for an account that has
    // since changed is dropped and followed by a refresh for the new one.
    void oneRequestAtATime()
    {
        LoopbackReply held = LoopbackReply::json(200, results({entry(uuid(1), "anonymous")}));
        held.stall = true;
        answer(held);
        controller = new AnnouncementController(client, window.get());
        controller->createTicker(window.get());
        controller->showCenter();
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QCOMPARE(status(), QStringLiteral("正在读取公告…"));
        childNamed<QPushButton>(centre(), QStringLiteral("AnnouncementRefresh"))->click();
        controller->refresh();
        QTest::qWait(1700); // the first-check timer fires meanwhile, too
        QCOMPARE(requests(), 1);

        answer(QJsonArray{entry(uuid(2), "ada's")});
        signIn(QStringLiteral("ada"));
        server->releaseStalls();
        QTRY_COMPARE(requests(), 2);
        QTRY_VERIFY(!controller->busy());
        QCOMPARE(controller->accountId(), 42);
        QCOMPARE(titles(controller->announcements()), QStringList{"ada's"});
    }

    void poll()
    {
        QElapsedTimer sinceBuilt;
        sinceBuilt.start();
        controller = new AnnouncementController(client, window.get());
        auto* timer = controller->findChild<QTimer*>(QStringLiteral("AnnouncementPollTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 60000);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(timer->isActive());
        QCOMPARE(requests(), 0); // nothing is sent while it is built
        QTest::qWait(1000);
        // The first check waits 1.5 s; a loaded machine may have let that pass already.
        QVERIFY(requests() == 0 || sinceBuilt.elapsed() >= 1500);
        QTRY_COMPARE_WITH_TIMEOUT(requests(), 1, 60000);
    }

    // Steps from an injected clock: 48 px/s, a long pause capped, wrap-around in order.
    void tickerSteps()
    {
        answer(QJsonArray{entry(uuid(1), "A"), entry(uuid(2), "BB"), entry(uuid(3), "CCC")});
        start();
        AnnouncementTicker* t = ticker();
        QVERIFY(t->isVisible());
        QVERIFY(t->scrolling());
        QCOMPARE(t->height(), 22);
        QCOMPARE(t->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        QCOMPARE(t->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(t->text(), QStringLiteral("A"));
        QCOMPARE(t->toolTip(), QStringLiteral("A"));
        qint64 step = 0;
        t->elapsedSinceStep = [&step] { return step; };
        t->setEntries(t->entries()); // restart at the right edge under the injected clock
        const double start = t->offset();
        QCOMPARE(start, double(t->width()));
        step = 1000;
        t->advance();
        QCOMPARE(t->offset(), start - 9.6);
        step = 100;
        t->advance();
        QCOMPARE(t->offset(), start - 9.6 - 4.8);

        QStringList shown{t->text()};
        step = 200;
        for (int i = 0; i < 20000 && shown.size() < 4; ++i) {
            t->advance();
            if (t->text() != shown.constLast()) {
                shown << t->text();
                QCOMPARE(t->offset(), double(t->width()));
            }
        }
        QCOMPARE(shown, (QStringList{"A", "BB", "CCC", "A"}));

        // A click opens the entry shown; closing it leaves the ticker at its new first entry.
        step = 200;
        while (t->text() != QStringLiteral("BB"))
            t->advance();
        QTest::mouseClick(t, Qt::LeftButton);
        QDialog* dialog = detail();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("BB"));
        QCOMPARE(dialog->parent(), window.get());
        dialog->close();
        QCOMPARE(titles(t->entries()), (QStringList{"A", "CCC"}));
        QCOMPARE(t->currentIndex(), 0);
        controller->markRead(t->entries().at(0).toObject(), controller->accountId());
        QCOMPARE(titles(t->entries()), QStringList{"CCC"});
        QVERIFY(t->scrolling());
        controller->markRead(t->entries().at(0).toObject(), controller->accountId());
        QVERIFY(t->isHidden());
        QVERIFY(!t->scrolling());
        QTRY_VERIFY(!detail());
        QTest::mouseClick(t, Qt::LeftButton); // no entries: nothing opens
        QVERIFY(!detail());
    }

    // A step paints at most the ticker's own rectangle and nothing else of the window: no other
    // widget, and no part of the window beyond the ticker (what lies behind it is painted there,
    // clipped). Put straight into the window, it paints nothing through Qt at all.
    void tickerStepsRepaintOnlyItsRectangle()
    {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(0x30, 0x34, 0x3f));
        window->setPalette(palette);
        auto* neighbour = new QLabel(QStringLiteral("neighbour"), window.get());
        neighbour->setGeometry(20, 60, 200, 22);
        neighbour->show();
        answer(QJsonArray{entry(uuid(1), "MMMMMMMM")});
        start();
        AnnouncementTicker* t = ticker();
        t->setGeometry(20, 30, 300, 22);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Small steps: the title stays the same and within the ticker.
        t->elapsedSinceStep = [] { return qint64(50); };
        t->setEntries(t->entries());
        QTRY_VERIFY(t->paintedOffset() < t->width() - 20);
        QTest::qWait(200);

        struct PaintCounter : QObject {
            QWidget* top = nullptr;
            QRect painted; // in the window's coordinates
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() != QEvent::Paint || !watched->isWidgetType())
                    return false;
                auto* widget = static_cast<QWidget*>(watched);
                if (widget->window() != top)
                    return false;
                const QRect rect = static_cast<QPaintEvent*>(event)->region().boundingRect();
                painted |= rect.translated(widget->mapTo(top, QPoint(0, 0)));
                return false;
            }
        } counter;
        counter.top = window.get();
        qApp->installEventFilter(&counter);
        const double before = t->paintedOffset();
        QTRY_VERIFY(t->paintedOffset() < before - 10);
        qApp->removeEventFilter(&counter);
        QVERIFY2(counter.painted.isNull() ||
                     QRect(t->mapTo(window.get(), QPoint(0, 0)), t->size()).contains(counter.painted),
                 qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                                .arg(counter.painted.x())
                                .arg(counter.painted.y())
                                .arg(counter.painted.width())
                                .arg(counter.painted.height())));
        QVERIFY(t->scrolling());

        // On the screen: the title in the ticker's colour over the window's background.
        const QPoint origin = t->mapToGlobal(QPoint(0, 0));
        QImage shown;
        const auto titleShown = [&] {
            shown = window->screen()->grabWindow(0, origin.x(), origin.y(), t->width(), t->height()).toImage();
            bool text = false;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor pixel = shown.pixelColor(x, y);
                    text = text || (pixel.red() > 0xc0 && pixel.green() > 0xa0 && pixel.blue() < 0xa0);
                }
            return text;
        };
        QTRY_VERIFY(titleShown());
        QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(0x30, 0x34, 0x3f));
    }

    // A step shows the picture a whole repaint gives, by the cheapest way open to it: put straight
    // into the X window (nothing painted through Qt), or, with the focus frame or a widget laid over
    // the ticker, through Qt (moving the pixels shown and painting the column or two left behind
    // when nothing but the focus frame is in the way). Steps past Qt before either leave no older
    // title behind. When what lies behind the ticker changes, the ticker shows the change by the
    // next title at the latest.
    void tickerStepPicture_data()
    {
        QTest::addColumn<bool>("focus");
        QTest::addColumn<int>("labelX");       // where in the ticker a label is laid over it; -1: none
        QTest::addColumn<bool>("columnsOnly"); // whether Qt paints only what the title left behind
        QTest::newRow("straight into the window") << false << -1 << false;
        QTest::newRow("with the focus") << true << -1 << false;
        QTest::newRow("a label laid over its end") << false << 260 << true;
        QTest::newRow("a label laid over the title") << false << 120 << false;
    }

    void tickerStepPicture()
    {
        QFETCH(bool, focus);
        QFETCH(int, labelX);
        QFETCH(bool, columnsOnly);
        qint64 step = 0;
        AnnouncementTicker* t = middleTicker(step);
        QVERIFY(t);

        if (focus) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            t->setFocus();
            QVERIFY(t->hasFocus());
        }
        if (labelX >= 0) {
            auto* label = new QLabel(QStringLiteral("over"), window.get());
            label->setStyleSheet(QStringLiteral("color:#40c0ff;"));
            label->setGeometry(t->x() + labelX, t->y() + 4, 60, 14);
            label->show();
        }
        // Every paint the focus or the label asks for done, so that none mends a step's picture.
        QTest::qWait(100);
        const QImage before = onScreen(t);

        struct PaintWidths : QObject {
            QList<int> widths;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    widths << static_cast<QPaintEvent*>(event)->region().boundingRect().width();
                return false;
            }
        } paints;
        t->installEventFilter(&paints);
        step = 50; // 2.4 px
        for (int i = 0; i < 5; ++i)
            t->advance();
        step = 0;
        QCoreApplication::processEvents();
        t->removeEventFilter(&paints);
        QCOMPARE(t->paintedOffset(), t->offset());
        const QImage stepped = onScreen(t);
        QVERIFY(stepped != before);
        t->repaint();
        QCOMPARE(stepped, onScreen(t));

        if (!focus && labelX < 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QCOMPARE(paints.widths, QList<int>());
        } else {
            QVERIFY2(paints.widths.size() >= 5, qPrintable(QString::number(paints.widths.size())));
            // The first step through Qt paints all of the ticker: Qt's copy held an older title.
            if (columnsOnly)
                for (int width : paints.widths.mid(1))
                    QVERIFY2(width <= 3, qPrintable(QStringLiteral("a step painted %1 px").arg(width)));
        }

        // A new background behind the ticker, which it is not told of.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(0x20, 0x60, 0x40));
        window->setPalette(palette);
        QCoreApplication::processEvents();
        const QString title = t->text();
        step = 200;
        const double wrapped = t->width();
        while (t->offset() != wrapped)
            t->advance();
        step = 0;
        QCoreApplication::processEvents();
        const QImage after = onScreen(t);
        // Corners clear of the focus frame and the label.
        QCOMPARE(after.pixelColor(after.width() - 1, after.height() - 1), QColor(0x20, 0x60, 0x40));
        QCOMPARE(after.pixelColor(0, 0), QColor(0x20, 0x60, 0x40));
        QCOMPARE(t->text(), title);
    }

    // Steps put past Qt leave Qt's copy of the window behind; whatever makes Qt show that copy again
    // shows the title where it is.
    void tickerPictureAfterTheWindowChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another window laid over it and removed") << QStringLiteral("covered");
        QTest::newRow("window resized") << QStringLiteral("resized");
        QTest::newRow("ticker moved") << QStringLiteral("moved");
    }

    void tickerPictureAfterTheWindowChanges()
    {
        QFETCH(QString, change);
        qint64 step = 0;
        AnnouncementTicker* t = middleTicker(step);
        QVERIFY(t);
        // Qt paints the title here; the steps after it are put past Qt, well away from it.
        t->repaint();
        step = 100;
        for (int i = 0; i < 10; ++i)
            t->advance();
        step = 0;
        QCoreApplication::processEvents();
        QTRY_COMPARE(onScreen(t), truePicture(t));

        if (change == QLatin1String("covered")) {
            QWidget cover;
            cover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            cover.setAutoFillBackground(true);
            cover.setGeometry(QRect(t->mapToGlobal(QPoint(-10, -10)), t->size() + QSize(20, 20)));
            cover.show();
            QVERIFY(QTest::qWaitForWindowExposed(&cover));
            QTRY_VERIFY(onScreen(t) != truePicture(t));
        } else if (change == QLatin1String("resized")) {
            window->resize(window->width() + 40, window->height() + 10);
        } else {
            t->move(t->x() + 7, t->y() + 3);
        }
        QTest::qWait(100); // the window answers the change
        QTRY_COMPARE(onScreen(t), truePicture(t));
    }

    // A step nobody can see is not painted: with the window minimised or the ticker wholly covered
    // the title waits where it is, and moves on from there once it can be seen again.
    void tickerStepsOnlyWhileSeen_data()
    {
        QTest::addColumn<QString>("hidden");
        QTest::newRow("window minimised") << QStringLiteral("minimised");
        QTest::newRow("ticker covered") << QStringLiteral("covered");
    }

    void tickerStepsOnlyWhileSeen()
    {
        QFETCH(QString, hidden);
        answer(QJsonArray{entry(uuid(1), "MMMMMMMM")});
        start();
        AnnouncementTicker* t = ticker();
        t->setGeometry(20, 30, 300, 22);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The steps counted move the title; those of the running timer do not, and so paint nothing.
        bool moving = false;
        t->elapsedSinceStep = [&moving] { return moving ? qint64(50) : qint64(0); };
        t->setEntries(t->entries());

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        t->installEventFilter(&counter);
        // The steps shown, through Qt or past it; `counter` keeps Qt's paints of the ticker.
        const auto steps = [&](int count) {
            counter.paints = 0;
            int shown = 0;
            moving = true;
            for (int i = 0; i < count; ++i) {
                const double before = t->paintedOffset();
                t->advance();
                shown += t->paintedOffset() != before ? 1 : 0;
            }
            moving = false;
            QCoreApplication::processEvents();
            return shown;
        };
        QCOMPARE(steps(5), 5);
        const double seenAt = t->offset();
        QCOMPARE(t->paintedOffset(), seenAt);

        auto* cover = new QWidget(window.get());
        if (hidden == QLatin1String("minimised")) {
            window->showMinimized();
        } else {
            cover->setAutoFillBackground(true);
            cover->setGeometry(t->geometry().adjusted(-4, -4, 4, 4));
            cover->show();
            cover->raise();
        }
        QCoreApplication::processEvents();
        QCOMPARE(steps(5), 0);
        QCOMPARE(counter.paints, 0);
        QCOMPARE(t->offset(), seenAt);

        if (hidden == QLatin1String("minimised"))
            window->showNormal();
        else
            cover->hide();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(steps(5), 5);
        QVERIFY(std::abs(t->offset() - (seenAt - 5 * 2.4)) < 1e-9);
    }

    void centreOnce()
    {
        answer(QJsonArray{entry(uuid(1), "one")});
        start();
        controller->showCenter();
        QTRY_VERIFY(!controller->busy());
        InformationDialog* first = centre();
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QStringLiteral("信息公告"));
        auto* tabs = first->findChild<QTabWidget*>();
        QCOMPARE(tabs->tabText(0), QStringLiteral("公告"));
        const int before = requests();
        controller->showCenter();
        QTRY_COMPARE(requests(), before + 1);
        QCOMPARE(window->findChildren<InformationDialog*>().size(), 1);

        // A language switch follows in the window title and tabs.
        setUiLanguage(true);
        retranslateUiTree(first);
        QCOMPARE(first->windowTitle(), QStringLiteral("Information & announcements"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Announcement"));
        setUiLanguage(false);

        // Closing is refused while locked, and works again after.
        first->closeLocked = true;
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(!first->close());
        QVERIFY(first->isVisible());
        first->closeLocked = false;
        QTRY_VERIFY(!controller->busy());
        QVERIFY(first->close());
        QTRY_VERIFY(!centre());
        controller->renderList(); // renders nothing into the closed centre
        controller->showCurrentDetail();
        QVERIFY(!detail());
    }
};

ORVANE_TEST_MAIN(TestAnnouncements)

#include "tst_announcements.moc"
