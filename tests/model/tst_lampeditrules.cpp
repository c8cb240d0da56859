// Editable-layer check of lamp edits and the lookup of a writable port route.
#include "support/DocumentBuilders.h"
#include "model/LampEditRules.h"

#include <QtTest>

#include <stdexcept>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The whole refusal text is compared, so a new wording in the checked code has to be repeated
// here. Each use decodes it with fromUtf8, as thrownText does with what().
constexpr const char* LayerMessage = "接线或编辑范围包含隐藏或锁定图层的灯。";

// Line 1 (lamps 1..3) on the default layer, line 2 (lamps 11..12) on layer "b",
// line 3 (lamp 21) on a layer id that no layer has.
ProjectDocument twoLayerDocument(bool hidden, bool locked)
{
    ProjectDocument document;
    DesignLayer second;
    second.id = "b";
    second.visible = !hidden;
    second.locked = locked;
    // Layer "b" goes in last, and referenceLayerIsNotEditable relies on that when it reaches for
    // layers.back().
    document.mutableLayerSettings().layers.push_back(second);
    LightGraph onSecond = numberedLine(2, 2, 11);
    onSecond.layerId = "b";
    LightGraph orphan = numberedLine(3, 1, 21);
    orphan.layerId = "gone";
    // The order matters as well: the line on layer "b" sits at index 1, where
    // lampsEditableAfterAnEdit edits it.
    document.mutableGraphs() = {numberedLine(1, 3, 1), onSecond, orphan};
    return document;
}

// Turns the outcome of a call into text a row can expect: empty when it returns normally,
// otherwise the message. Only std::invalid_argument is caught, so an exception of an unrelated
// type passes through and fails the test.
QString thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestLampEditRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lampsEditable_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<QString>("expected");
        const QString refused = QString::fromUtf8(LayerMessage);
        // With no lamp asked for, even a layer that is both hidden and locked refuses nothing.
        QTest::newRow("empty list") << true << true << QList<quint64>{} << QString();
        QTest::newRow("editable layer") << false << false << QList<quint64>{1, 12} << QString();
        // One lamp on a refused layer is enough: lamp 2 lies on the default layer, but lamp 11 on
        // hidden "b" makes the whole list fail.
        QTest::newRow("hidden layer") << true << false << QList<quint64>{2, 11} << refused;
        QTest::newRow("locked layer") << false << true << QList<quint64>{12} << refused;
        // Only the layers of the lamps asked for count. Lamps 1 to 3 are on the default layer, so
        // the state of "b" has no effect.
        QTest::newRow("only lamps elsewhere") << true << true << QList<quint64>{1, 2, 3} << QString();
        // Both flags are off, so the refusal comes from the line's layer id alone, which matches
        // no layer.
        QTest::newRow("unknown layer id") << false << false << QList<quint64>{21} << refused;
        QTest::newRow("unknown lamp ignored") << true << true << QList<quint64>{999} << QString();
    }

    void lampsEditable()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, locked);
        QFETCH(QList<quint64>, ids);
        QFETCH(QString, expected);
        const ProjectDocument document = twoLayerDocument(hidden, locked);
        const std::vector<std::uint64_t> lampIds(ids.begin(), ids.end());
        QCOMPARE(thrownText([&] { checkLampsEditable(document, lampIds); }), expected);
    }

    // The check after an edit of the lines it saw before: a lamp id that moved into another line
    // is looked for where it lies now.
    void lampsEditableAfterAnEdit_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<quint64>("renumbered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("into a locked line") << true << quint64(5) << QString::fromUtf8(LayerMessage);
        QTest::newRow("into an editable line") << false << quint64(5) << QString();
        // An id of 0 is looked up like any other: the lamp that now carries it lies on the locked
        // line, so the check refuses.
        QTest::newRow("cleared on a locked line") << true << quint64(0) << QString::fromUtf8(LayerMessage);
    }

    void lampsEditableAfterAnEdit()
    {
        QFETCH(bool, locked);
        QFETCH(quint64, renumbered);
        QFETCH(QString, expected);
        ProjectDocument before = twoLayerDocument(false, locked);
        before.mutableGraphs().push_back(numberedLine(4, 60000, 1000)); // large enough to be remembered
        const std::vector<std::uint64_t> first{1};
        // This call has to come before the edit, so that the later check could meet something
        // remembered from the old lines. Lamp 1 is on the default layer and passes in every row.
        QCOMPARE(thrownText([&] { checkLampsEditable(before, first); }), QString());

        ProjectDocument after = before;
        // Lamp 11 takes the new id. In the rows with 5, no line held that id before, so an answer
        // based on the old lines would miss it.
        after.mutableGraph(1).points[0].lampId = renumbered; // line 2 lies on layer "b"
        const std::vector<std::uint64_t> moved{renumbered};
        QCOMPARE(thrownText([&] { checkLampsEditable(after, moved); }), expected);
    }

    void referenceLayerIsNotEditable()
    {
        ProjectDocument document = twoLayerDocument(false, false);
        // The layer stays visible and unlocked, which leaves its kind as the only ground for
        // refusal.
        document.mutableLayerSettings().layers.back().kind = DesignLayer::ReferenceImageKind;
        const std::vector<std::uint64_t> lampIds{11};
        QCOMPARE(thrownText([&] { checkLampsEditable(document, lampIds); }), QString::fromUtf8(LayerMessage));
    }

    void portRouteLookup_data()
    {
        QTest::addColumn<qint64>("controller");
        QTest::addColumn<quint64>("port");
        QTest::addColumn<QString>("expected");
        const QString select = QStringLiteral("请先选择目标控制器及端口。");
        QTest::newRow("found") << qint64(1) << quint64(1) << QString();
        QTest::newRow("controller past end") << qint64(2) << quint64(0) << select;
        // The column is signed so that the row can say -1. The cast in portRouteLookup turns it
        // into 18446744073709551615, far past the two controllers.
        QTest::newRow("negative controller") << qint64(-1) << quint64(0) << select;
        QTest::newRow("port past routes") << qint64(0) << quint64(1) << QStringLiteral("目标端口无效。");
    }

    void portRouteLookup()
    {
        QFETCH(qint64, controller);
        QFETCH(quint64, port);
        QFETCH(QString, expected);
        ControllerRecord one;
        one.portRoutes = {{1}};
        ControllerRecord two;
        two.portCount = 2;
        two.portRoutes = {{2}, {3}};
        ProjectDocument document;
        document.mutableControllers() = {one, two};
        // For a bad index the lookup throws before push_back runs. For a good one the 7 is written
        // through the returned reference into the document itself.
        QCOMPARE(thrownText([&] { mutablePortRoute(document, std::uint64_t(controller), port).push_back(7); }),
                 expected);
        if (expected.isEmpty())
            QCOMPARE((*document.controllers)[1].portRoutes[1], (std::vector<std::uint64_t>{3, 7}));
    }

    void portRouteDetachesSharedControllers()
    {
        ControllerRecord record;
        record.portRoutes = {{5}};
        ProjectDocument original;
        original.mutableControllers() = {record};
        ProjectDocument copy = original;
        // Both documents hold the same controllers at this point, so the lookup must give the copy
        // its own before handing out a writable route.
        mutablePortRoute(copy, 0, 0).push_back(6);
        QCOMPARE((*original.controllers)[0].portRoutes[0], (std::vector<std::uint64_t>{5}));
        QCOMPARE((*copy.controllers)[0].portRoutes[0], (std::vector<std::uint64_t>{5, 6}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLampEditRules)
#include "tst_lampeditrules.moc"
