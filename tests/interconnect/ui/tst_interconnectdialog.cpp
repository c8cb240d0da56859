// The interconnect window: its lists, the peer it follows, the enabling of its controls and the
// controller calls behind its buttons, against the loopback double.
#include "InterconnectDialogFixture.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using orvane::testing::MessageBoxAnswers;

namespace {

// Fixed ids let a test name the route of one particular connection. The first and third are used
// with the desk, the second with the phone.
const QString kPeerConnection = QStringLiteral("c1000000-0000-4000-8000-000000000001");
const QString kPhoneConnection = QStringLiteral("c2000000-0000-4000-8000-000000000002");
const QString kSecondPeerConnection = QStringLiteral("c3000000-0000-4000-8000-000000000003");

// The tests vary the lease and the action list, since the two together decide which control
// buttons are enabled.
QJsonObject device(bool leaseReady, const QJsonArray& actions)
{
    return {{"device_id", kDeviceId},
            {"label", "Stage left"},
            {"model", "PX-8"},
            {"lease_ready", leaseReady},
            {"actions", actions}};
}

// In the order of the buttons in the window, so that the lists built from it can be compared
// directly.
const QJsonArray kAllActions{"scene_play", "scene_stop", "blackout", "identify", "scene_params"};

} // namespace

// A test hands its connections to fx.setUp(), which provides the dialog, the controller and the
// loopback server. It then acts on the widgets, lets the controller settle, and checks both what
// the window shows and which requests the server received.
class TestInterconnectDialog : public QObject {
    Q_OBJECT
    InterconnectDialogFixture fx;

    QLabel* status() const { return fx.part<QLabel>("InterconnectStatus"); }
    QLabel* peerStatus() const { return fx.part<QLabel>("InterconnectPeerStatus"); }
    QPushButton* button(const char* name) const { return fx.part<QPushButton>(name); }

    // Asks the buttons themselves, so a disabled parent page counts as disabled too. The result
    // keeps the order of kAllActions.
    QStringList enabledActions() const
    {
        QStringList enabled;
        for (const QJsonValue& action : kAllActions)
            if (fx.controlButton(action.toString())->isEnabled())
                enabled << action.toString();
        return enabled;
    }

private Q_SLOTS:
    void initTestCase() { retirePoolThreads(); }

    // Only the language is reset here. The fixture is set up inside each test because the
    // connections differ from one to the next.
    void init() { setUiLanguage(false); }

    void cleanup()
    {
        fx.tearDown();
        setUiLanguage(false);
    }

    void builtClosedAndRetranslated()
    {
        QVERIFY(fx.setUp({}));
        CloudInterconnectDialog& dialog = *fx.dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("设备互连"));
        QCOMPARE(dialog.minimumSize(), QSize(760, 520));
        QCOMPARE(status()->text(), QStringLiteral("互连服务已连接。"));
        auto* tabs = fx.part<QTabWidget>("InterconnectTabs");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(2), QStringLiteral("手机灯控"));
        QStringList actions;
        // The control buttons are recognised by their controlAction property, not by name, and
        // every other button in the dialog is passed over.
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
            if (b->property("controlAction").isValid())
                actions << b->property("controlAction").toString();
        QCOMPARE(actions, (QStringList{"scene_play", "scene_stop", "blackout", "identify", "scene_params"}));
        auto* filter = fx.part<QComboBox>("InterconnectClientFilter");
        QCOMPARE(filter->count(), 3);
        // The item's data holds the client key used for filtering, while its text is the readable
        // name checked after the language change.
        QCOMPARE(filter->itemData(1).toString(), QStringLiteral("orvane-qt"));
        // Without a peer the name in front of the separator is empty, so the line begins with the
        // separator itself.
        QCOMPARE(peerStatus()->text(), QStringLiteral(" · 尚未连接"));
        QVERIFY(!button("InterconnectPeerDisconnect")->isEnabled());

        setUiLanguage(true);
        // The title may change only once the event loop has run, so this one is waited for. The
        // other texts are then compared at once, as they have to change together with it.
        QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Device interconnection"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Messages"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("File"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Mobile lighting control"));
        QCOMPARE(fx.controlButton("scene_play")->text(), QStringLiteral("Play scene"));
        QCOMPARE(button("InterconnectSendCurrent")->text(), QStringLiteral("Send current project"));
        QCOMPARE(button("InterconnectPeerDisconnect")->text(), QStringLiteral("Disconnect"));
        QCOMPARE(fx.part<QPlainTextEdit>("InterconnectMessageInput")->placeholderText(),
                 QStringLiteral("Enter a message (up to 4000 characters)"));
        QCOMPARE(fx.part<QProgressBar>("InterconnectFileProgress")->accessibleName(),
                 QStringLiteral("File transfer progress"));
        QCOMPARE(filter->itemText(0), QStringLiteral("All devices"));
        QCOMPARE(filter->itemText(1), QStringLiteral("Orvane"));
        QCOMPARE(filter->itemText(2), QStringLiteral("Tesmiro"));
        QCOMPARE(fx.part<QLineEdit>("InterconnectSceneFile")->placeholderText(), QStringLiteral("scene.bin"));
        QCOMPARE(peerStatus()->text(), QStringLiteral(" · Not connected"));
        // The status was set while the window was Chinese, so a text already on display has to be
        // translated again too.
        QCOMPARE(status()->text(), QStringLiteral("Interconnection service connected."));
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->text(),
                 QStringLiteral("Close"));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QVERIFY(!dialog.isVisible());
    }

    void endpointListAndFilter()
    {
        QVERIFY(fx.setUp({}));
        // The filled dot goes with the green text and an endpoint that can be connected, the
        // hollow one with the grey text and a Connect button that stays disabled.
        QCOMPARE(fx.listTexts("InterconnectEndpoints"), (QStringList{"● Studio PC", "● Pixel", "○ Back office"}));
        auto* list = fx.part<QListWidget>("InterconnectEndpoints");
        QCOMPARE(list->item(0)->foreground().color(), QColor("#36c878"));
        QCOMPARE(list->item(2)->foreground().color(), QColor("#8b98a9"));
        QVERIFY(!button("InterconnectConnect")->isEnabled());
        QVERIFY(fx.pickRow("InterconnectEndpoints", "○ Back office"));
        QVERIFY(!button("InterconnectConnect")->isEnabled());
        QVERIFY(fx.pickRow("InterconnectEndpoints", "● Studio PC"));
        QVERIFY(button("InterconnectConnect")->isEnabled());
        // The list is filled anew by the reload, and the picked endpoint has to stay picked.
        QVERIFY(fx.reload());
        QCOMPARE(list->currentItem()->text(), QStringLiteral("● Studio PC"));

        // The filter hides the picked Studio PC. The selection is then cleared and does not jump
        // to Pixel, so Connect is disabled again.
        fx.dialog->showAndRefresh("tesmiro");
        QCOMPARE(fx.listTexts("InterconnectEndpoints"), QStringList{"● Pixel"});
        QVERIFY(!list->currentItem());
        QVERIFY(!button("InterconnectConnect")->isEnabled());
        // A client that is not among the filter's entries falls back to the first one, which shows
        // all devices.
        fx.dialog->showAndRefresh("no such client");
        QCOMPARE(fx.part<QComboBox>("InterconnectClientFilter")->currentIndex(), 0);
        QCOMPARE(fx.listTexts("InterconnectEndpoints").size(), 3);
    }

    void invitation_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QJsonObject>("capabilities");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QJsonArray>("scopes"); // empty: no question and nothing sent
        // The offer to the phone includes control. The next row has the same capabilities on a
        // desk and leaves control out.
        QTest::newRow("phone, all") << "● Pixel" << allCapabilities() << int(QMessageBox::Yes)
                                    << QJsonArray{"message", "file", "sync", "control"};
        QTest::newRow("desk, all") << "● Studio PC" << allCapabilities() << int(QMessageBox::Yes)
                                   << QJsonArray{"message", "file", "sync"};
        // Control is not offered to a desk, so nothing remains to be offered here and the click
        // must not even ask.
        QTest::newRow("desk, control only")
            << "● Studio PC" << QJsonObject{{"control", true}} << int(QMessageBox::Yes) << QJsonArray{};
        QTest::newRow("no capabilities") << "● Studio PC" << QJsonObject{} << int(QMessageBox::Yes) << QJsonArray{};
        // The scopes are still filled in, because the question has to appear before it can be
        // declined. The answer then keeps the request from being sent.
        QTest::newRow("answered no") << "● Pixel" << allCapabilities() << int(QMessageBox::No)
                                     << QJsonArray{"message", "file", "sync", "control"};
    }

    void invitation()
    {
        QFETCH(QString, endpoint);
        QFETCH(QJsonObject, capabilities);
        QFETCH(int, answer);
        QFETCH(QJsonArray, scopes);
        QVERIFY(fx.setUp({}));
        QJsonArray endpoints = fx.endpoints();
        for (int i = 0; i < endpoints.size(); ++i) {
            // toObject() returns a copy, so the changed record has to be put back into the array.
            QJsonObject record = endpoints.at(i).toObject();
            record.insert("capabilities", capabilities);
            endpoints.replace(i, record);
        }
        // The route has to be replaced before the reload, which is what brings the new
        // capabilities into the controller and the list.
        fx.server().route("GET", interop("endpoints/"), LoopbackReply::json(200, results(endpoints)));
        QVERIFY(fx.reload());
        QVERIFY(fx.pickRow("InterconnectEndpoints", endpoint));
        // The prepared answer must be in place before the click, since the question opens while
        // the click is being handled.
        MessageBoxAnswers boxes({QMessageBox::StandardButton(answer)});
        QTest::mouseClick(button("InterconnectConnect"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(boxes.seen.size(), scopes.isEmpty() ? 0 : 1);
        const QList<testing::LoopbackRequest> sent = fx.server().requests(interop("invitations/"));
        // Both a missing offer and a refusal end here with nothing sent. They differ only in the
        // number of questions checked above.
        if (scopes.isEmpty() || answer != QMessageBox::Yes) {
            QVERIFY(sent.isEmpty());
            return;
        }
        QCOMPARE(boxes.seen.first().title, QStringLiteral("设备互连"));
        QCOMPARE(boxes.seen.first().text,
                 QStringLiteral("连接所选设备，同步当前作品并启用消息、文件传送？对方确认后生效。"));
        // The box names no default button of its own.
        QCOMPARE(boxes.seen.first().defaultButton, QMessageBox::NoButton);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json();
        // The scopes are compared as an ordered array, so their sequence matters as well as their
        // content.
        QCOMPARE(body.value("scopes").toArray(), scopes);
        QCOMPARE(body.value("editing_mode").toString(), QStringLiteral("remote"));
        QCOMPARE(body.value("target_endpoint_id").toString(), endpoint.contains("Pixel") ? kPhone : kDesk);
    }

    void connectionList()
    {
        // This endpoint is not in the list the server hands out, so the window has no name for it
        // and falls back to the first eight characters of the id.
        const QString stranger = QStringLiteral("e9000000-0000-4000-8000-000000000009");
        // Five connections go in and three rows come out: the closed and the rejected one are left
        // out, while the expired one stays.
        QJsonArray connections{
            fx.connection(kPeerConnection, kDesk), fx.connection(kPhoneConnection, kPhone, "closed"),
            fx.connection(kSecondPeerConnection, kDesk, "rejected"),
            fx.connection(QStringLiteral("c4000000-0000-4000-8000-000000000004"), stranger, "expired")};
        // Here the phone is the source and this computer the target. The row must still name the
        // other side, not the target.
        QJsonObject incoming =
            connectionEntry(QStringLiteral("c5000000-0000-4000-8000-000000000005"), "pending", kPhone, fx.own());
        connections.append(incoming);
        QVERIFY(fx.setUp(connections));
        QCOMPARE(fx.listTexts("InterconnectConnections"),
                 (QStringList{"Studio PC · active", "e9000000 · expired", "Pixel · pending"}));
        QCOMPARE(fx.part<QListWidget>("InterconnectConnections")->currentRow(), 0);
        setUiLanguage(true);
        // The tab title serves as the sign that the new language has arrived. The status word in
        // the list stays "active", as it is not translated.
        QTRY_COMPARE(fx.part<QTabWidget>("InterconnectTabs")->tabText(0), QStringLiteral("Messages"));
        QCOMPARE(fx.listTexts("InterconnectConnections").first(), QStringLiteral("Studio PC · active"));
    }

    void peerLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("ownEditor");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("canDisconnect");
        QTest::newRow("editing here") << "active" << true << true << false << "Studio PC · 我负责编辑，对方实时接收"
                                      << true;
        QTest::newRow("peer edits") << "active" << true << false << false << "Studio PC · 对方负责编辑，我实时接收"
                                    << true;
        // An active connection that is not usable reads as not connected, and there is nothing to
        // disconnect.
        QTest::newRow("active, not usable") << "active" << false << true << false << "Studio PC · 尚未连接" << false;
        // A pending invitation reads the same whether it was sent or received, and in both cases
        // the button can end it.
        QTest::newRow("sent, pending") << "pending" << false << true << false << "Studio PC · 等待对方接受" << true;
        QTest::newRow("received, pending") << "pending" << false << false << true << "Studio PC · 等待对方接受" << true;
    }

    void peerLine()
    {
        QFETCH(QString, status);
        QFETCH(bool, usable);
        QFETCH(bool, ownEditor);
        QFETCH(bool, incoming);
        QFETCH(QString, line);
        QFETCH(bool, canDisconnect);
        QJsonObject entry = fx.connection(kPeerConnection, kDesk, status);
        // Swaps the two ends, so that the desk is the one that sent the invitation.
        if (incoming) {
            entry.insert("source_endpoint_id", kDesk);
            entry.insert("target_endpoint_id", fx.own());
        }
        entry.insert("usable", usable);
        // The editing side is decided by this id alone. With the desk as editor, the line says
        // that the peer edits and this side receives.
        entry.insert("editor_endpoint_id", ownEditor ? fx.own() : kDesk);
        QVERIFY(fx.setUp({entry}));
        fx.dialog->showPeer(kDesk, 0);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.controller->selectedConnectionId(), kPeerConnection);
        QCOMPARE(peerStatus()->text(), line);
        QCOMPARE(button("InterconnectPeerDisconnect")->isEnabled(), canDisconnect);
        // The pages stay enabled even for a pending or unusable connection, because the selected
        // connection does belong to the peer.
        QVERIFY(fx.part<QTabWidget>("InterconnectTabs")->isEnabled());
        // The list keeps the status word from the server, so "active" can stand there while the
        // peer line says not connected.
        QCOMPARE(fx.listTexts("InterconnectConnections").first(), "Studio PC · " + status);
    }

    void followsPeerUntilPickedByHand()
    {
        // The phone comes first and is selected at the start. The desk has two live connections,
        // and following it has to pick the first of them.
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone), fx.connection(kPeerConnection, kDesk),
                          fx.connection(kSecondPeerConnection, kDesk)}));
        QCOMPARE(fx.controller->selectedConnectionId(), kPhoneConnection);
        fx.dialog->showPeer(kDesk, 0);
        // With 0 as its second argument showPeer() sets the peer but does not bring the window up.
        QVERIFY(!fx.dialog->isVisible());
        QCOMPARE(fx.part<QTabWidget>("InterconnectTabs")->currentIndex(), 0);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.controller->selectedConnectionId(), kPeerConnection);
        // A reload must not send the selection back to the phone at the top of the list.
        QVERIFY(fx.reload());
        QCOMPARE(fx.controller->selectedConnectionId(), kPeerConnection);

        // A connection picked by hand detaches the window from the peer.
        fx.part<QListWidget>("InterconnectConnections")->setCurrentRow(0);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.controller->selectedConnectionId(), kPhoneConnection);
        // The peer's name is gone from the line, which shows that the window no longer follows it,
        // and the reload after this must not bring the desk back.
        QCOMPARE(peerStatus()->text(), QStringLiteral(" · 尚未连接"));
        QVERIFY(fx.reload());
        QCOMPARE(fx.controller->selectedConnectionId(), kPhoneConnection);
        QVERIFY(fx.part<QTabWidget>("InterconnectTabs")->isEnabled());

        // The second argument counts pages from 1 and is held to the last one: 7 opens index 2,
        // and the 2 below opens index 1. A value above 0 also shows the window.
        fx.dialog->showPeer(kDesk, 7);
        QVERIFY(fx.dialog->isVisible());
        QCOMPARE(fx.part<QTabWidget>("InterconnectTabs")->currentIndex(), 2);
        fx.dialog->showPeer(kDesk, 2);
        QCOMPARE(fx.part<QTabWidget>("InterconnectTabs")->currentIndex(), 1);
    }

    void peerWithoutItsConnectionSelected()
    {
        // The peer has no live connection, so the selection stays on another one.
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone), fx.connection(kPeerConnection, kDesk, "closed")}));
        fx.dialog->showPeer(kDesk, 0);
        QCOMPARE(fx.controller->selectedConnectionId(), kPhoneConnection);
        // The pages would act on the phone while the line names the desk, so they are disabled as
        // long as the two differ.
        QVERIFY(!fx.part<QTabWidget>("InterconnectTabs")->isEnabled());
        QCOMPARE(peerStatus()->text(), QStringLiteral("Studio PC · 尚未连接"));
        QVERIFY(!button("InterconnectPeerDisconnect")->isEnabled());
        // Control commands go nowhere while the window follows a peer it is not connected to.
        QVERIFY(fx.announceDevices({device(true, kAllActions)}));
        // A valid scene name is filled in, so a missing request cannot be put down to a refused
        // name.
        fx.part<QLineEdit>("InterconnectSceneFile")->setText("show.bin");
        QMetaObject::invokeMethod(fx.controlButton("scene_play"), "click");
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.server().requestCount("POST", fx.connectionRoute(kPhoneConnection, "controls/")), 0);
    }

    void disconnectPeerEndsEveryLiveConnectionWithIt()
    {
        // The desk has one pending and one active connection, and both count as live.
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone), fx.connection(kPeerConnection, kDesk, "pending"),
                          fx.connection(kSecondPeerConnection, kDesk)}));
        fx.dialog->showPeer(kDesk, 0);
        QVERIFY(settle(*fx.controller));
        // One click has to end both connections with the desk, whichever of them is selected, and
        // leave the phone's alone.
        QTest::mouseClick(button("InterconnectPeerDisconnect"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        QCOMPARE(fx.server().requestCount("DELETE", fx.connectionRoute(kPeerConnection, "")), 1);
        QCOMPARE(fx.server().requestCount("DELETE", fx.connectionRoute(kSecondPeerConnection, "")), 1);
        QCOMPARE(fx.server().requestCount("DELETE", fx.connectionRoute(kPhoneConnection, "")), 0);
    }

    void connectionButtons_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("nothing selected") << false;
        QTest::newRow("invitation selected") << true;
    }

    void connectionButtons()
    {
        QFETCH(bool, selected);
        // The desk invites this computer with two scopes. The invitation is not selected by itself
        // at the start, which makes the "nothing selected" row possible.
        QJsonObject incoming = connectionEntry(kPeerConnection, "pending", kDesk, fx.own(), {"message", "file"});
        QVERIFY(fx.setUp({incoming}));
        if (selected) {
            fx.part<QListWidget>("InterconnectConnections")->setCurrentRow(0);
            QVERIFY(settle(*fx.controller));
            // Forgets the requests made so far, so that the counts below come from the three
            // clicks alone.
            fx.server().clearLog();
        }
        const QString decision = interop(QStringLiteral("invitations/%1/decision/").arg(kPeerConnection));
        // The buttons are pressed one after another without settling in between, so all three act
        // on the same selected invitation.
        QTest::mouseClick(button("InterconnectAccept"), Qt::LeftButton);
        QTest::mouseClick(button("InterconnectReject"), Qt::LeftButton);
        QTest::mouseClick(button("InterconnectDisconnect"), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        if (!selected) {
            QCOMPARE(fx.server().requestCount("POST", decision), 0);
            QCOMPARE(fx.server().requestCount("DELETE", fx.connectionRoute(kPeerConnection, "")), 0);
            return;
        }
        const QList<testing::LoopbackRequest> decisions = fx.server().requests(decision);
        QCOMPARE(decisions.size(), 2);
        // The two requests run side by side, so the log may hold them in either order.
        QJsonObject accepted = decisions.at(0).json();
        QJsonObject rejected = decisions.at(1).json();
        // The accept flag tells the two apart, whichever came first.
        if (!accepted.value("accept").toBool())
            std::swap(accepted, rejected);
        QCOMPARE(accepted.value("accept").toBool(), true);
        // Accepting grants just the scopes the invitation asked for, while rejecting sends an
        // empty list.
        QCOMPARE(accepted.value("scopes").toArray(), (QJsonArray{"message", "file"}));
        QCOMPARE(rejected.value("accept").toBool(), false);
        QCOMPARE(rejected.value("scopes").toArray(), QJsonArray{});
        QCOMPARE(fx.server().requestCount("DELETE", fx.connectionRoute(kPeerConnection, "")), 1);
    }

    void controlButtons_data()
    {
        QTest::addColumn<QJsonArray>("scopes");
        QTest::addColumn<QJsonObject>("announced");
        QTest::addColumn<QStringList>("enabled");
        const QJsonArray all{"message", "file", "sync", "control"};
        // Each row but the last two starts from a connection with every scope, so the lease and
        // the announced actions alone make the difference.
        QTest::newRow("lease not ready") << all << device(false, kAllActions) << QStringList{};
        QTest::newRow("two actions") << all << device(true, {"scene_play", "scene_stop"})
                                     << QStringList{"scene_play", "scene_stop"};
        QTest::newRow("all actions") << all << device(true, kAllActions)
                                     << QStringList{"scene_play", "scene_stop", "blackout", "identify", "scene_params"};
        // This device has its lease but brings neither an action list nor a label or model, so no
        // button may be enabled.
        QTest::newRow("no actions") << all << QJsonObject{{"device_id", kDeviceId}, {"lease_ready", true}}
                                    << QStringList{};
        // The device would allow everything, but the connection lacks the control scope, and that
        // alone keeps the buttons disabled.
        QTest::newRow("no control scope") << QJsonArray{"message"} << device(true, kAllActions) << QStringList{};
    }

    void controlButtons()
    {
        QFETCH(QJsonArray, scopes);
        QFETCH(QJsonObject, announced);
        QFETCH(QStringList, enabled);
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone, "active", scopes)}));
        // Before a device is announced there is nothing to control, whatever the scopes say.
        QCOMPARE(enabledActions(), QStringList{});
        QVERIFY(fx.announceDevices({announced}));
        QCOMPARE(enabledActions(), enabled);
        // Missing fields read as empty strings, so the device without label and model appears as
        // the bare separator " · ".
        QCOMPARE(fx.part<QComboBox>("InterconnectPhoneDevices")->currentText(),
                 announced.value("label").toString() + " · " + announced.value("model").toString());
    }

    void sceneNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: refused
        // The suffix is accepted in either case and the name goes out as typed, not in lower case.
        QTest::newRow("capital suffix") << "show.BIN"
                                        << "show.BIN";
        // Blanks around the name are removed before it is checked and sent.
        QTest::newRow("blanks around") << "  show.bin  "
                                       << "show.bin";
        QTest::newRow("suffix alone") << ".bin"
                                      << ".bin";
        // The limit covers the whole name with its suffix: 116 + 4 = 120 is still accepted, and
        // 117 + 4 = 121 in the next row is refused.
        QTest::newRow("120 units") << QString(116, 'a') + ".bin" << QString(116, 'a') + ".bin";
        QTest::newRow("121 units") << QString(117, 'a') + ".bin"
                                   << "";
        // The name must end in the suffix; having it somewhere in the middle is not enough.
        QTest::newRow("other suffix") << "show.bin.txt"
                                      << "";
        // A slash, a backslash or a colon would point outside the root folder, so each of them
        // gets the name refused.
        QTest::newRow("folder") << "a/show.bin"
                                << "";
        QTest::newRow("backslash") << "a\\show.bin"
                                   << "";
        QTest::newRow("drive") << "C:show.bin"
                               << "";
        // Two dots in a row are refused even where they are not a folder of their own.
        QTest::newRow("dots") << "..show.bin"
                              << "";
        QTest::newRow("empty") << "   "
                               << "";
    }

    void sceneNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone)}));
        QVERIFY(fx.announceDevices({device(true, kAllActions)}));
        // Drops the requests of the setup, so that the count below covers the click alone.
        fx.server().clearLog();
        const QString before = status()->text();
        fx.part<QLineEdit>("InterconnectSceneFile")->setText(typed);
        QTest::mouseClick(static_cast<QPushButton*>(fx.controlButton("scene_play")), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        const QString route = fx.connectionRoute(kPhoneConnection, "controls/");
        if (sent.isEmpty()) {
            QCOMPARE(fx.server().requestCount("POST", route), 0);
            QCOMPARE(status()->text(), QStringLiteral("请输入 SD 根目录中的合法 BIN 场景文件名。"));
            // A refused name stays in the field exactly as typed, so the user can correct it.
            QCOMPARE(fx.part<QLineEdit>("InterconnectSceneFile")->text(), typed);
            return;
        }
        // The status line has to change on sending, unless it already showed the message that a
        // sent command leaves there.
        QVERIFY(status()->text() != before || before == QStringLiteral("控制指令已发送，等待手机和设备确认。"));
        QCOMPARE(fx.server().requestCount("POST", route), 1);
        const QJsonObject body = fx.server().requests(route).first().json();
        QCOMPARE(body.value("action").toString(), QStringLiteral("scene_play"));
        QCOMPARE(body.value("device_id").toString(), kDeviceId);
        QCOMPARE(body.value("params").toObject(), (QJsonObject{{"name", sent}}));
    }

    void otherControls_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QJsonObject>("params");
        // A brightness of -1 means that the test leaves the spin box alone, so this row shows the
        // values the window starts with. It cannot be 0, which is a real setting and has a row of
        // its own.
        QTest::newRow("untouched parameters")
            << "scene_params" << -1 << QJsonObject{{"brightness_pct", 100}, {"speed_pct", 100}};
        QTest::newRow("dimmed") << "scene_params" << 0 << QJsonObject{{"brightness_pct", 0}, {"speed_pct", 100}};
        // Only scene_params takes the spin boxes along. The other commands go out with empty
        // parameters.
        QTest::newRow("stop") << "scene_stop" << -1 << QJsonObject{};
        QTest::newRow("blackout") << "blackout" << -1 << QJsonObject{};
        QTest::newRow("identify") << "identify" << -1 << QJsonObject{};
    }

    void otherControls()
    {
        QFETCH(QString, action);
        QFETCH(int, brightness);
        QFETCH(QJsonObject, params);
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone)}));
        QVERIFY(fx.announceDevices({device(true, kAllActions)}));
        fx.server().clearLog();
        if (brightness >= 0)
            fx.part<QSpinBox>("InterconnectBrightness")->setValue(brightness);
        QTest::mouseClick(static_cast<QPushButton*>(fx.controlButton(action)), Qt::LeftButton);
        QVERIFY(settle(*fx.controller));
        const QString route = fx.connectionRoute(kPhoneConnection, "controls/");
        QCOMPARE(fx.server().requestCount("POST", route), 1);
        const QJsonObject body = fx.server().requests(route).first().json();
        QCOMPARE(body.value("action").toString(), action);
        QCOMPARE(body.value("params").toObject(), params);
    }

    void aPhoneResultStaysOnTheStatusLine_data()
    {
        QTest::addColumn<bool>("beforeTheReply"); // the phone answers while the command's reply is on its way
        QTest::newRow("after the reply") << false;
        QTest::newRow("before the reply") << true;
    }

    // The control page promises the results below it; the status line under the pages shows the
    // phone's result, and the "sent, waiting" of the command's own reply never covers it.
    void aPhoneResultStaysOnTheStatusLine()
    {
        QFETCH(bool, beforeTheReply);
        QVERIFY(fx.setUp({fx.connection(kPhoneConnection, kPhone)}));
        QVERIFY(fx.announceDevices({device(true, kAllActions)}));
        const QString route = fx.connectionRoute(kPhoneConnection, "controls/");
        LoopbackReply accepted = LoopbackReply::json(202, {});
        // When stalled, the reply to the command stays open until releaseStalls(), so the phone's
        // result is certain to arrive first.
        accepted.stall = beforeTheReply;
        fx.server().route("POST", route, accepted);
        fx.server().clearLog();
        QTest::mouseClick(static_cast<QPushButton*>(fx.controlButton("blackout")), Qt::LeftButton);
        // The request has to be in the log before its command_id can be read from it. Settling
        // would not do here, as the stalled reply keeps the command unfinished.
        QTRY_COMPARE_WITH_TIMEOUT(fx.server().requestCount("POST", route), 1, kWait);
        if (!beforeTheReply) {
            QVERIFY(settle(*fx.controller));
            QCOMPARE(status()->text(), QStringLiteral("控制指令已发送，等待手机和设备确认。"));
        }
        // The id is chosen on the sending side, so it is taken from the request and put into the
        // result to tie the two together.
        const QString command = fx.server().requests(route).first().json().value("command_id").toString();
        // The event takes the next number of the fixture's sequence and names the phone's
        // connection, so it is received as a new event of that connection.
        fx.server().sendText(0, envelope(QString::number(++fx.eventSeq), "command.result",
                                         {{"command_id", command}, {"status", "success"}, {"detail", "dark"}},
                                         kPhoneConnection));
        const QString result = QStringLiteral("指令结果：success · dark");
        QTRY_COMPARE_WITH_TIMEOUT(status()->text(), result, kWait);
        // The late reply is let through only after the result is on display. It must not put the
        // "sent, waiting" text over it.
        if (beforeTheReply)
            fx.server().releaseStalls();
        QVERIFY(settle(*fx.controller));
        QCOMPARE(status()->text(), result);
        QCOMPARE(fx.controller->statusText(), result);
        setUiLanguage(true);
        QTRY_COMPARE(status()->text(), QStringLiteral("Command result: success · dark"));
    }

    void statusLineFollowsTheController()
    {
        QVERIFY(fx.setUp({}));
        // The signal is raised by hand, so only the path from the controller to the label is
        // tested and no request is involved.
        Q_EMIT fx.controller->statusChanged(QStringLiteral("连接邀请已发送，等待对方确认。"));
        QCOMPARE(status()->text(), QStringLiteral("连接邀请已发送，等待对方确认。"));
        // The controller's text stays Chinese and the window translates it for display, so a later
        // change of language must reach a message that came by signal.
        setUiLanguage(true);
        QTRY_COMPARE(status()->text(), QStringLiteral("Invitation sent, waiting for the other side to confirm."));
    }

    void fileTransferLine_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("format");
        // A negative percentage means that the amount is unknown. The maximum becomes 0, which
        // QProgressBar shows as a busy bar without a number.
        QTest::newRow("unknown amount") << true << -1 << "上传中" << 0 << 0 << "";
        QTest::newRow("half") << true << 50 << "上传中" << 100 << 50 << "%p%";
        // Values above 100 are held at 100, so 150 fills the bar.
        QTest::newRow("over the top") << true << 150 << "x" << 100 << 100 << "%p%";
        // An inactive transfer hides the bar but leaves its range, value and format as they were.
        // The values 37 and "kept" are the ones set before the call.
        QTest::newRow("inactive keeps the bar") << false << 10 << "done" << 100 << 37 << "kept";
        QTest::newRow("nothing") << false << -1 << "" << 100 << 37 << "kept";
    }

    void fileTransferLine()
    {
        QFETCH(bool, active);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, format);
        // The function works on any bar and label, so this test needs no dialog and no server.
        QWidget host;
        auto* bar = new QProgressBar(&host);
        auto* label = new QLabel(&host);
        // Children of a hidden window report themselves as not visible, so the host has to be
        // shown before isVisible() says anything about them.
        host.show();
        bar->setRange(0, 100);
        bar->setValue(37);
        bar->setFormat("kept");
        FileTransferState state;
        state.text = text;
        state.percent = percent;
        state.active = active;
        applyFileTransferState(bar, label, state);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->isVisible(), !text.isEmpty());
        QCOMPARE(bar->isVisible(), active);
        QCOMPARE(bar->maximum(), maximum);
        // With a maximum of 0 the bar has no meaningful value, so the 0 in that data row is only a
        // filler.
        if (maximum > 0)
            QCOMPARE(bar->value(), value);
        QCOMPARE(bar->format(), format);
    }
};

ORVANE_TEST_MAIN(TestInterconnectDialog)
#include "tst_interconnectdialog.moc"
