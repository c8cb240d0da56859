// Messages over the interconnect window: the log of each connection, sending with its length
// limit, and command results in the status line.
#include "InterconnectDialogFixture.h"
#include "i18n/UiLanguage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives the interconnect window against a loopback server and checks the text its widgets show.
// Outgoing traffic starts with text in the input and a click on the send button. Incoming traffic
// comes as envelopes pushed by the server or, where the network does not matter, as
// messageReceived emitted straight from the controller. The tests share one fixture, so each
// builds its own state through bringUp() and cleanup() takes it down again. The interface language
// lives outside the fixture, which is why it is reset separately around each test.
const QString kChat = QStringLiteral("c1000000-0000-4000-8000-000000000001");
const QString kOtherChat = QStringLiteral("c2000000-0000-4000-8000-000000000002");

} // namespace

class TestInterconnectMessages : public QObject {
    Q_OBJECT
    InterconnectDialogFixture fx;

    QLabel* status() const { return fx.part<QLabel>("InterconnectStatus"); }
    QPlainTextEdit* input() const { return fx.part<QPlainTextEdit>("InterconnectMessageInput"); }
    QString log() const { return fx.part<QPlainTextEdit>("InterconnectMessageLog")->toPlainText(); }
    QString messagesRoute() const { return fx.connectionRoute(kChat, "messages/"); }

    // Succeeds only if kChat ends up selected, because log() shows the selected connection and
    // pushEvent() addresses kChat by default. The route set here accepts messages with 201; a test
    // that wants another reply sets the same route again after this call.
    bool bringUp()
    {
        if (!fx.setUp({fx.connection(kChat, kDesk), fx.connection(kOtherChat, kPhone)}))
            return false;
        fx.server().route("POST", messagesRoute(), LoopbackReply::json(201, {}));
        return fx.controller->selectedConnectionId() == kChat;
    }

    // The counter goes up before each use, so no two events pushed in a test carry the same id.
    void pushEvent(const QString& type, const QJsonObject& payload, const QString& connection = kChat)
    {
        fx.server().sendText(0, envelope(QString::number(++fx.eventSeq), type, payload, connection));
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // With false the expected texts are the Chinese ones, so tests that don't choose a language
    // compare against those.
    void init() { setUiLanguage(false); }

    void cleanup()
    {
        fx.tearDown();
        setUiLanguage(false);
    }

    void sending_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::newRow("4000 units") << QString(4000, 'a') << true;
        QTest::newRow("4001 units") << QString(4001, 'a') << false;
        // The limit counts the text as typed: 1 + 4000 + 1 = 4002 units is refused, although it
        // would fit with the blanks trimmed.
        QTest::newRow("4000 and blanks") << " " + QString(4000, 'a') + " " << false;
        QTest::newRow("blanks kept") << "  hi  " << true;
        QTest::newRow("only blanks") << "   " << false;
    }

    void sending()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QVERIFY(bringUp());
        QVERIFY(fx.part<QPushButton>("InterconnectSendMessage")->isEnabled());
        input()->setPlainText(text);
        QTest::mouseClick(fx.part<QPushButton>("InterconnectSendMessage"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        // Being too long and being unsent are separate outcomes: three blanks are not sent either,
        // yet the input is emptied, while 4001 units stay in place for the user to shorten.
        const bool tooLong = text.size() > 4000;
        QCOMPARE(input()->toPlainText(), tooLong ? text : QString());
        if (tooLong)
            QCOMPARE(status()->text(), QStringLiteral("消息最多 4000 字符。"));
        QCOMPARE(fx.server().requestCount("POST", messagesRoute()), sent ? 1 : 0);
        if (!sent)
            return;
        QCOMPARE(fx.server().requests(messagesRoute()).first().json().value("text").toString(), text);
        // Nothing is shown until the service echoes the message.
        QVERIFY(log().isEmpty());
        pushEvent("message.created", {{"endpoint_id", fx.own()}, {"text", text}});
        QTRY_COMPARE_WITH_TIMEOUT(log(), "我: " + text, kWait);
    }

    // A reply that is not JSON is refused in the words of the language shown, also after a switch,
    // never with the parser's own description in the language of the moment it came.
    void anUnreadableReplyIsToldInTheLanguageShown()
    {
        setUiLanguage(true);
        QVERIFY(bringUp());
        // The status is 200, so it is the body alone that makes this reply fail.
        fx.server().route("POST", messagesRoute(), LoopbackReply::raw(200, "hello"));
        input()->setPlainText(QStringLiteral("hi"));
        QTest::mouseClick(fx.part<QPushButton>("InterconnectSendMessage"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(status()->text(), QStringLiteral("The service returned invalid JSON: illegal value"));
        setUiLanguage(false);
        // No request is made between the switches, so the line already shown has to be worded
        // anew.
        QTRY_COMPARE(status()->text(), QStringLiteral("服务返回无效 JSON：非法值"));
        setUiLanguage(true);
        QTRY_COMPARE(status()->text(), QStringLiteral("The service returned invalid JSON: illegal value"));
    }

    void logPerConnection()
    {
        QVERIFY(bringUp());
        // Pushed ahead of the two kChat messages, so its absence from the log below is not just a
        // matter of it being still on its way.
        pushEvent("message.created", {{"endpoint_id", kPhone}, {"text", "on the phone"}}, kOtherChat);
        pushEvent("message.created", {{"endpoint_id", kDesk}, {"text", "hello"}});
        // Without an endpoint_id the sender cannot be matched to this device, and the line is
        // expected under the other party's name.
        pushEvent("message.created", {{"text", "anonymous"}});
        QTRY_COMPARE_WITH_TIMEOUT(log(), QStringLiteral("对方: hello\n对方: anonymous"), kWait);
        // Every line names its sender in the language shown, whichever language it came in.
        setUiLanguage(true);
        Q_EMIT fx.controller->messageReceived(kChat, {{"endpoint_id", fx.own()}, {"text", "later"}});
        QTRY_COMPARE(log(), QStringLiteral("Other party: hello\nOther party: anonymous\nMe: later"));
        QVERIFY(fx.pickRow("InterconnectConnections", "Pixel"));
        QTRY_COMPARE_WITH_TIMEOUT(log(), QStringLiteral("Other party: on the phone"), kWait);
        setUiLanguage(false);
        QTRY_COMPARE(log(), QStringLiteral("对方: on the phone"));
    }

    // A message the service does not take is not lost: it enters the log marked as not sent and
    // returns to the empty input; should it have gone out after all, its echo takes that line's place.
    void aFailedSendKeepsTheMessage_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<bool>("english");
        QTest::newRow("refused, Chinese") << LoopbackReply::json(500, {}) << false;
        QTest::newRow("refused, English") << LoopbackReply::json(500, {}) << true;
        // Here the sender cannot tell whether the message was taken, the case in which a late echo
        // is most likely.
        QTest::newRow("reply lost, Chinese") << LoopbackReply::dropped() << false;
    }

    void aFailedSendKeepsTheMessage()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(bool, english);
        setUiLanguage(english);
        QVERIFY(bringUp());
        fx.server().route("POST", messagesRoute(), reply);
        input()->setPlainText(QStringLiteral("see you at six"));
        QTest::mouseClick(fx.part<QPushButton>("InterconnectSendMessage"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        // Exactly one request: a failed send is not repeated on its own.
        QCOMPARE(fx.server().requestCount("POST", messagesRoute()), 1);
        const QString failed =
            english ? QStringLiteral("Me (not sent): see you at six") : QStringLiteral("我（未发出）: see you at six");
        QTRY_COMPARE_WITH_TIMEOUT(log(), failed, kWait);
        QCOMPARE(input()->toPlainText(), QStringLiteral("see you at six"));
        pushEvent("message.created", {{"endpoint_id", fx.own()}, {"text", "see you at six"}});
        // The whole log is compared, so an echo added below the unsent line, instead of replacing
        // it, would fail.
        QTRY_COMPARE_WITH_TIMEOUT(
            log(), (english ? QStringLiteral("Me: ") : QStringLiteral("我: ")) + QStringLiteral("see you at six"),
            kWait);
    }

    void keepsTheNewest500Lines()
    {
        QVERIFY(bringUp());
        // This one message must survive the 501 that follow on kChat, which shows that the limit
        // applies to each connection's log and not to all of them together.
        Q_EMIT fx.controller->messageReceived(kOtherChat, {{"text", "elsewhere"}});
        for (int i = 1; i <= 501; ++i)
            Q_EMIT fx.controller->messageReceived(kChat, {{"endpoint_id", kDesk}, {"text", QString::number(i)}});
        const QStringList lines = log().split('\n');
        QCOMPARE(lines.size(), 500);
        QCOMPARE(lines.first(), QStringLiteral("对方: 2"));
        QCOMPARE(lines.last(), QStringLiteral("对方: 501"));
        QVERIFY(fx.pickRow("InterconnectConnections", "Pixel"));
        QTRY_COMPARE_WITH_TIMEOUT(log(), QStringLiteral("对方: elsewhere"), kWait);
    }

    void commandResults_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("line"); // empty: the status line is left alone
        QTest::newRow("selected") << kChat << false << "指令结果：failed · busy";
        QTest::newRow("selected, English") << kChat << true << "Command result: failed · busy";
        QTest::newRow("another connection") << kOtherChat << false << "";
    }

    void commandResults()
    {
        QFETCH(QString, connection);
        QFETCH(bool, english);
        QFETCH(QString, line);
        setUiLanguage(english);
        QVERIFY(bringUp());
        // Taken after bringUp(), since connecting may itself leave a text in the status line.
        const QString before = status()->text();
        pushEvent("command.result",
                  {{"command_id", "9c000000-0000-4000-8000-00000000000f"}, {"status", "failed"}, {"detail", "busy"}},
                  connection);
        if (line.isEmpty()) {
            QVERIFY(settle(*fx.controller));
            // A polling comparison would pass at once on the unchanged text, so the event gets a
            // fixed time to arrive before the check.
            QTest::qWait(50);
            QCOMPARE(status()->text(), before);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(status()->text(), line, kWait);
        if (!english) {
            setUiLanguage(true);
            QTRY_COMPARE(status()->text(), QStringLiteral("Command result: failed · busy"));
        }
    }
};

ORVANE_TEST_MAIN(TestInterconnectMessages)
#include "tst_interconnectmessages.moc"
