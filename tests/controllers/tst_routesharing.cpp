// Wiring edits copy the ports they change: every other port keeps the very ids block of the
// version before, which itself stays as it was.
#include "ControllerFixtures.h"
#include "controllers/AddedLampWiring.h"
#include "controllers/LineAssignment.h"
#include "controllers/PortWiringEdits.h"
#include "layout/LampSelectionEdit.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

using Ids = std::vector<std::uint64_t>;
using Routes = std::vector<std::vector<Ids>>; // per controller, per port
using WiringEdit = std::function<std::optional<std::string>(ProjectDocument&)>;

// Controller and port count from zero, so {0, 1} is P2 of controller "a". ids is the complete new
// content of the port, not a difference.
struct PortChange {
    std::size_t controller = 0;
    std::size_t port = 0;
    Ids ids;
};
using PortChanges = std::vector<PortChange>;

// Lines 1..5 of 50 lamps (ids 1..250) and line 6 of 10 unwired lamps (251..260). Controller "a"
// (4 × 100) wires lines 1..4 on P1..P4; controller "b" (2 × 100) wires line 5 on P1.
ProjectDocument wiredDocument()
{
    ProjectDocument document;
    document.mutableGraphs() = {line(1, 50, 1),   line(2, 50, 51),  line(3, 50, 101),
                                line(4, 50, 151), line(5, 50, 201), line(6, 10, 251)};
    // The last argument is the first lamp id and the ports take consecutive ids from there: 1 to
    // 50 on P1, 51 to 100 on P2 and so on. "b" below gets one count for two ports, which leaves
    // its P2 free for the edits.
    ControllerRecord a = controller(4, 100, 0, {50, 50, 50, 50}, 1);
    a.key = "a";
    ControllerRecord b = controller(2, 100, 0, {50}, 201);
    b.key = "b";
    b.modelId = "vq-b";
    document.mutableControllers() = {a, b};
    return document;
}

// Copies the ids into plain vectors. Such a snapshot shares nothing with the document, so a later
// change to a shared block cannot alter it as well and hide itself.
Routes routesOf(const ProjectDocument& document)
{
    Routes routes;
    for (const ControllerRecord& record : *document.controllers) {
        routes.emplace_back();
        for (const PortRoute& route : record.portRoutes)
            routes.back().emplace_back(route.begin(), route.end());
    }
    return routes;
}

Ids joined(std::initializer_list<Ids> parts)
{
    Ids ids;
    for (const Ids& part : parts)
        ids.insert(ids.end(), part.begin(), part.end());
    return ids;
}

Ids reversed(Ids ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

} // namespace

// The macro specialises a Qt template and so has to stand outside the unnamed namespace, after the
// aliases it uses.
Q_DECLARE_METATYPE(WiringEdit)
Q_DECLARE_METATYPE(PortChanges)

class TestRouteSharing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each edit returns a refusal text, or nothing when it succeeded. The listed changes have to
    // be complete, since the test expects every port not listed to keep its ids and its block.
    void editCopiesOnlyTheChangedPorts_data()
    {
        QTest::addColumn<WiringEdit>("edit");
        QTest::addColumn<PortChanges>("changes");

        QTest::newRow("reverse a port") << WiringEdit([](ProjectDocument& d) { return reversePortWiring(d, 0, 1); })
                                        << PortChanges{{0, 1, reversed(idsFrom(51, 50))}};
        // Lamp 1 leaves the front of P1 and is appended behind 151 to 200 on P4, so one edit
        // changes two ports.
        QTest::newRow("move a lamp to another port")
            << WiringEdit([](ProjectDocument& d) { return wireLampsToPort(d, {1}, 0, 3); })
            << PortChanges{{0, 0, idsFrom(2, 49)}, {0, 3, joined({idsFrom(151, 50), {1}})}};
        QTest::newRow("wire new lamps to a port")
            << WiringEdit([](ProjectDocument& d) { return wireLampsToPort(d, idsFrom(251, 10), 1, 1); })
            << PortChanges{{1, 1, idsFrom(251, 10)}};
        QTest::newRow("unwire lamps") << WiringEdit([](ProjectDocument& d) {
            return unwireSelectedLamps(d, {60, 61});
        }) << PortChanges{{0, 1, joined({idsFrom(51, 9), idsFrom(62, 39)})}};
        // The tail starts at the named lamp and includes it: 140 to 150, eleven lamps, move to P2
        // of "b", while 101 to 139 stay.
        QTest::newRow("transfer a tail") << WiringEdit([](ProjectDocument& d) {
            return transferWiringTail(d, 140, 1, 1);
        }) << PortChanges{{0, 2, idsFrom(101, 39)}, {1, 1, idsFrom(140, 11)}};
        QTest::newRow("wire added lamps on") << WiringEdit([](ProjectDocument& d) {
            return wireNewLampsWithAutoExpand(d, idsFrom(251, 10), 1, 0, false, {}, false);
        }) << PortChanges{{1, 0, joined({idsFrom(201, 50), idsFrom(251, 10)})}};
        QTest::newRow("delete lamps") << WiringEdit([](ProjectDocument& d) {
            return deleteSelectedLamps(d, {5, 6});
        }) << PortChanges{{0, 0, joined({idsFrom(1, 4), idsFrom(7, 44)})}};
        QTest::newRow("assign a line to a free port")
            << WiringEdit([](ProjectDocument& d) -> std::optional<std::string> {
                   // The model is a copy of "b", so the planner's input does not depend on the
                   // list that is replaced below.
                   const ControllerRecord model = (*d.controllers)[1];
                   const ControllerAssignmentResult plan = planLineAssignment(d, {6}, model, true, countingKeys());
                   if (!plan.messages.empty())
                       return plan.messages.front();
                   // The whole controller list is replaced by the plan's, so this row also shows
                   // that unchanged ports keep their blocks through planning.
                   d.mutableControllers() = plan.controllers;
                   return std::nullopt;
               })
            << PortChanges{{1, 1, idsFrom(251, 10)}};
    }

    void editCopiesOnlyTheChangedPorts()
    {
        QFETCH(WiringEdit, edit);
        QFETCH(PortChanges, changes);

        const ProjectDocument before = wiredDocument();
        const Routes routesBefore = routesOf(before);
        // Copying the document is what makes both versions share their blocks; the edit then works
        // on the copy only.
        ProjectDocument after = before;
        const std::optional<std::string> refusal = edit(after);
        QVERIFY2(!refusal, refusal.value_or("").c_str());

        // Starts from the old routes and replaces just the listed ports, so an unexpected change
        // anywhere else fails the comparison too.
        Routes expected = routesBefore;
        for (const PortChange& change : changes)
            expected[change.controller][change.port] = change.ids;
        QCOMPARE(routesOf(after), expected);
        QCOMPARE(routesOf(before), routesBefore);

        // The indexing below relies on the comparisons above: a failed QCOMPARE leaves the
        // function, so from here on both versions have the same controllers and ports.
        for (std::size_t c = 0; c < expected.size(); ++c) {
            for (std::size_t p = 0; p < expected[c].size(); ++p) {
                const bool changed = std::any_of(changes.begin(), changes.end(), [&](const PortChange& change) {
                    return change.controller == c && change.port == p;
                });
                const PortRoute& old = (*before.controllers)[c].portRoutes[p];
                const PortRoute& now = (*after.controllers)[c].portRoutes[p];
                // Exactly one of the two must hold: the port was changed, or its block is the
                // same. This catches an unchanged port that was copied needlessly as well as a
                // changed port still reporting the old block.
                QVERIFY2(changed != (old.identity() == now.identity()),
                         qPrintable(QStringLiteral("controller %1 port %2").arg(c).arg(p)));
            }
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRouteSharing)
#include "tst_routesharing.moc"
