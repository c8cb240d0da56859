// The presence form: which rows a presence shows, the connect buttons as status lights, and the
// IP tooltip that is only set on a row the viewer can see.
#include "cloud/account/ui/CloudPresenceView.h"
#include "i18n/UiLanguage.h"
#include "support/ModalDialogs.h"

#include <QFormLayout>
#include <QIcon>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Text that fails to parse gives an empty object, not an error, so a typo in a JSON literal shows
// up as a presence with nothing in it.
QJsonObject parsed(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

const QString kEverything = QStringLiteral(R"({"scope":"team","members":true,"pc":true,"mobile":true,"geo":true})");

// `fields` plus permissions that grant everything (or `permissions` when given).
QJsonObject presence(const QString& fields, const QString& permissions = kEverything)
{
    QJsonObject object = parsed(fields);
    // Inserted after the fields are parsed, so it replaces any "permissions" key that `fields`
    // carried itself.
    object.insert(QStringLiteral("permissions"), parsed(permissions));
    return object;
}

// The colour of the icon's most opaque pixel in `mode`.
QColor iconColour(const QToolButton* button, QIcon::Mode mode)
{
    // 24 logical pixels at ratio 2.0 come out as a 48 by 48 image, and the loops walk those device
    // pixels. Only a strictly higher alpha replaces the best, so the first of several equally
    // opaque pixels is kept.
    const QImage image = button->icon().pixmap(QSize(24, 24), 2.0, mode).toImage();
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    // Forced opaque so that a partly covered pixel still compares equal to the solid expected
    // colour. An empty or fully transparent icon ends up as opaque black, which matches none of
    // the status colours.
    best.setAlpha(255);
    return best;
}

// A shown window holding a view.
struct Shown {
    // Declared before the view because the view's initialiser takes its address. As the parent it
    // also owns the view, which is why nothing deletes the raw pointer.
    QWidget window;
    CloudPresenceView* view = new CloudPresenceView(&window);

    Shown()
    {
        window.resize(400, 300);
        // isVisible() is true only when the ancestors are shown too, so without this the
        // visibility checks on the view and its children would fail.
        window.show();
    }
    QLabel* value(const char* name) const { return childNamed<QLabel>(view, QLatin1String(name)); }
    QToolButton* button(const char* name) const { return childNamed<QToolButton>(view, QLatin1String(name)); }
};

} // namespace

// Qt Test runs the private slots and pairs them by name: `rows_data` feeds `rows`, and
// `connectButtons_data` feeds `connectButtons`. Each data row builds its own view, so the UI
// language is the one setting that can carry over between tests.
class TestCloudPresenceView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setUiLanguage(false); }
    // Runs even when a check ends a test early, so the switch to English in `labelsAndStartState`
    // can't leak into the tests that expect Chinese text.
    void cleanup() { setUiLanguage(false); }

    void rows_data()
    {
        QTest::addColumn<QJsonObject>("presence");
        // Per row (activity, PC, phone, location, IP): its text, or "-" when the row is hidden.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("viewShown");
        // Entries are matched by client, not by position: "tesmiro" comes first here but fills the
        // phone row, and "orvane-qt" fills the PC row.
        QTest::newRow("everything") << presence(R"({"online":true,
                "software":[{"client":"tesmiro","state":"closed"},{"client":"orvane-qt","state":"open"}],
                "geo":{"country":"中国","region":"浙江","city":"杭州","ip_address":"203.0.113.7"}})")
                                    << QStringList{"在线", "开启", "关闭", "中国 / 浙江 / 杭州", "203.0.113.7"} << true;
        // An entry without a state still shows its row, as unknown, while a client with no entry
        // at all (the phone here) hides its row.
        QTest::newRow("offline, desktop without state")
            << presence(R"({"online":false,"software":[{"client":"orvane-qt"}]})")
            << QStringList{"离线", "未知", "-", "-", "-"} << true;
        QTest::newRow("first entry of a client wins")
            << presence(R"({"software":[{"client":"orvane-qt","state":"unreported"},
                                       {"client":"orvane-qt","state":"open"}]})")
            << QStringList{"-", "未上报", "-", "-", "-"} << true;
        // An empty IP string keeps the row visible with empty text, so "" and "-" mean different
        // things in the expected list.
        QTest::newRow("dash and empty places skipped")
            << presence(R"({"geo":{"country":"—","region":"","city":"Hangzhou","ip_address":""}})")
            << QStringList{"-", "-", "-", "Hangzhou", ""} << true;
        // The numeric city is ignored like the dash, which leaves no place to show. A null IP
        // hides its row, unlike the empty string above.
        QTest::newRow("no usable place, null IP")
            << presence(R"({"online":true,"geo":{"country":"—","city":7,"ip_address":null}})")
            << QStringList{"在线", "-", "-", "-", "-"} << true;
        QTest::newRow("online not a bool")
            << presence(R"({"online":1,"geo":{"ip_address":"::1"}})") << QStringList{"-", "-", "-", "-", "::1"} << true;
        // The "pc" and "geo" keys are absent, and absence counts as not granted: the data is
        // there, yet only activity and phone appear.
        QTest::newRow("desktop and geo not granted")
            << presence(R"({"online":true,"software":[{"client":"orvane-qt","state":"open"},
                                                       {"client":"tesmiro","state":"open"}],
                           "geo":{"city":"Hangzhou","ip_address":"203.0.113.7"}})",
                        R"({"scope":"self","members":true,"mobile":true})")
            << QStringList{"在线", "-", "开启", "-", "-"} << true;
        // An unknown scope voids the whole grant, even though "members" is true.
        QTest::newRow("invalid scope") << presence(R"({"online":true})", R"({"scope":"world","members":true})")
                                       << QStringList{"-", "-", "-", "-", "-"} << false;
        QTest::newRow("nothing granted") << presence(R"({"online":true})", R"({"scope":"team"})")
                                         << QStringList{"-", "-", "-", "-", "-"} << false;
        QTest::newRow("empty") << QJsonObject() << QStringList{"-", "-", "-", "-", "-"} << false;
    }

    void rows()
    {
        QFETCH(QJsonObject, presence);
        QFETCH(QStringList, rows);
        QFETCH(bool, viewShown);
        Shown shown;
        shown.view->setPresence(presence);
        QCOMPARE(shown.view->isVisible(), viewShown);
        // Same order as the expected texts in `rows_data`, since both are indexed by `row`.
        const char* names[] = {"PresenceOnline", "PresencePc", "PresenceMobile", "PresenceLocation", "PresenceIp"};
        auto* form = qobject_cast<QFormLayout*>(shown.view->layout());
        for (int row = 0; row < 5; ++row) {
            QLabel* value = shown.value(names[row]);
            const bool rowShown = rows.at(row) != QLatin1String("-");
            // isHidden() reads the widget's own flag, so the check still means something in the
            // cases where the whole view is hidden; isVisible() would be false there whatever the
            // row did.
            QVERIFY2(value->isHidden() != rowShown, names[row]);
            QCOMPARE(form->labelForField(value)->isHidden(), !rowShown);
            // A hidden row must also have its text cleared, so no withheld or stale value stays in
            // the label.
            QCOMPARE(value->text(), rowShown ? rows.at(row) : QString());
        }
        // A later empty presence hides everything again.
        shown.view->setPresence({});
        QVERIFY(shown.view->isHidden());
    }

    void labelsAndStartState()
    {
        // Set before the view is built, because the labels are read straight after construction.
        setUiLanguage(true);
        CloudPresenceView view;
        QVERIFY(view.isHidden());
        auto* form = qobject_cast<QFormLayout*>(view.layout());
        QStringList labels;
        for (const char* name : {"PresenceOnline", "PresencePc", "PresenceMobile", "PresenceLocation", "PresenceIp"}) {
            auto* value = childNamed<QLabel>(&view, QLatin1String(name));
            labels << qobject_cast<QLabel*>(form->labelForField(value))->text();
            // Place names and addresses come from the presence data; plain text keeps markup in
            // them from being rendered.
            QCOMPARE(value->textFormat(), Qt::PlainText);
            QVERIFY(value->wordWrap());
            QCOMPARE(value->textInteractionFlags(), Qt::TextSelectableByMouse);
        }
        QCOMPARE(labels, (QStringList{"Account activity", "PC software", "Mobile software", "Estimated IP location",
                                      "Last activity IP"}));
        auto* pc = childNamed<QToolButton>(&view, QStringLiteral("PresencePcConnect"));
        // The button is a child of its row's value label, so hiding the row takes the button with
        // it.
        QCOMPARE(pc->parent(), view.findChild<QLabel*>(QStringLiteral("PresencePc")));
        QCOMPARE(pc->size(), QSize(26, 26));
        QCOMPARE(pc->accessibleName(), QStringLiteral("PC connection"));
        QCOMPARE(childNamed<QToolButton>(&view, QStringLiteral("PresenceMobileConnect"))->accessibleName(),
                 QStringLiteral("Mobile connection"));
        QVERIFY(pc->isHidden());
    }

    void connectButtons_data()
    {
        QTest::addColumn<QString>("software");
        QTest::addColumn<bool>("handler");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("state");
        const QColor green(0x36, 0xc8, 0x78), amber(0xd7, 0xab, 0x55), grey(0x8b, 0x98, 0xa9);
        // Colour follows the state alone, while enabling needs both an open state and a handler:
        // this light is green but can't be clicked.
        QTest::newRow("open, no handler")
            << R"({"client":"orvane-qt","state":"open"})" << false << green << false << "open";
        QTest::newRow("open with handler")
            << R"({"client":"orvane-qt","state":"open"})" << true << green << true << "open";
        // A missing state is reported as "unknown", not as an empty string.
        QTest::newRow("no state: amber") << R"({"client":"orvane-qt"})" << true << amber << false << "unknown";
        QTest::newRow("closed: grey") << R"({"client":"orvane-qt","state":"closed"})" << true << grey << false
                                      << "closed";
        // An unlisted state is passed through unchanged in the property and `pcState()`; only its
        // colour falls back to grey.
        QTest::newRow("outside the table: grey")
            << R"({"client":"orvane-qt","state":"sleeping"})" << true << grey << false << "sleeping";
    }

    void connectButtons()
    {
        QFETCH(QString, software);
        QFETCH(bool, handler);
        QFETCH(QColor, colour);
        QFETCH(bool, enabled);
        QFETCH(QString, state);
        Shown shown;
        int clicks = 0;
        if (handler)
            shown.view->setPcConnectHandler([&clicks] { ++clicks; });
        shown.view->setPresence(presence(QStringLiteral(R"({"software":[%1]})").arg(software)));
        QToolButton* button = shown.button("PresencePcConnect");
        QVERIFY(button->isVisible());
        QVERIFY(shown.button("PresenceMobileConnect")->isHidden());
        QCOMPARE(button->property("softwareState").toString(), state);
        QCOMPARE(shown.view->pcState(), state);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->cursor().shape(), enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QCOMPARE(button->toolTip(), shown.value("PresencePc")->text());
        QCOMPARE(iconColour(button, QIcon::Normal), colour);
        // Qt normally greys out a disabled icon, which would spoil the status light, so both modes
        // must give the same colour.
        QCOMPARE(iconColour(button, QIcon::Disabled), colour);
        // A disabled button swallows the click, so the counter stays at 0 in those rows.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, enabled ? 1 : 0);
    }

    void phoneIconIsAPhone()
    {
        Shown shown;
        shown.view->setPresence(presence(R"({"software":[{"client":"tesmiro","state":"open"}]})"));
        const QImage phone = shown.button("PresenceMobileConnect")->icon().pixmap(QSize(24, 24), 2.0).toImage();
        // The pixel positions below hold only at this scale: logical x 6 becomes 12, x 2 becomes
        // 4, and 24 is the middle row.
        QCOMPARE(phone.size(), QSize(48, 48));
        // The phone's left edge at x 6 is drawn; where the monitor's edge would be (x 2) is empty.
        QVERIFY(phone.pixelColor(12, 24).alpha() > 128);
        QCOMPARE(phone.pixelColor(4, 24).alpha(), 0);
    }

    void ipToolTipOnlyOnAVisibleRow()
    {
        const QJsonObject located =
            presence(R"({"geo":{"ip_address":"203.0.113.7","source_label":"按最近活动 IP 推测"}})");
        Shown shown;
        // The view is hidden before this first fill, so the row was not visible when the tooltip
        // would have been bound.
        shown.view->setPresence(located);
        QVERIFY(shown.value("PresenceIp")->isVisible());
        QCOMPARE(shown.value("PresenceIp")->toolTip(), QString());
        // The same data again, but the row is visible by now, so this time the tooltip is set.
        shown.view->setPresence(located);
        QCOMPARE(shown.value("PresenceIp")->toolTip(), QStringLiteral("按最近活动 IP 推测"));
        // A fill without an IP clears it; the row is hidden.
        shown.view->setPresence(presence(R"({"online":true,"geo":{"source_label":"x"}})"));
        QVERIFY(shown.value("PresenceIp")->isHidden());
        QCOMPARE(shown.value("PresenceIp")->toolTip(), QString());
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class; without it the meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestCloudPresenceView)
#include "tst_cloudpresenceview.moc"
