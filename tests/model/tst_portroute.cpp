// Port routes shared between copies: a write duplicates the ids only when another route still
// holds them, never changes another copy, and equality looks at the ids alone.
#include "model/PortRoute.h"

#include <QtTest>

#include <functional>
#include <span>

using namespace orvane;

namespace {

using RouteWrite = std::function<void(PortRoute&)>;
using Ids = std::vector<std::uint64_t>;

Ids idsOf(const PortRoute& route)
{
    return Ids(route.begin(), route.end());
}

} // namespace

Q_DECLARE_METATYPE(RouteWrite)

class TestPortRoute : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A write through a copy gives the copy ids of its own and leaves the original as it was; a
    // removal that finds nothing to remove keeps the copy shared.
    void writesDuplicateOnlyWhenShared_data()
    {
        QTest::addColumn<RouteWrite>("write");
        QTest::addColumn<Ids>("expected");
        QTest::addColumn<bool>("stillShared");

        QTest::newRow("append") << RouteWrite([](PortRoute& r) { r.mutableIds().push_back(9); }) << Ids{4, 1, 5, 1, 9}
                                << false;
        QTest::newRow("reverse") << RouteWrite([](PortRoute& r) {
            std::reverse(r.mutableIds().begin(), r.mutableIds().end());
        }) << Ids{1, 5, 1, 4} << false;
        QTest::newRow("erase some") << RouteWrite([](PortRoute& r) {
            QCOMPARE(r.eraseIf([](auto id) { return id == 1; }), 2u);
        }) << Ids{4, 5} << false;
        QTest::newRow("erase the first") << RouteWrite([](PortRoute& r) {
            QCOMPARE(r.eraseIf([](auto id) { return id == 4; }), 1u);
        }) << Ids{1, 5, 1} << false;
        QTest::newRow("erase all") << RouteWrite([](PortRoute& r) {
            QCOMPARE(r.eraseIf([](auto) { return true; }), 4u);
        }) << Ids{} << false;
        QTest::newRow("erase nothing") << RouteWrite([](PortRoute& r) {
            QCOMPARE(r.eraseIf([](auto id) { return id == 7; }), 0u);
        }) << Ids{4, 1, 5, 1} << true;
        QTest::newRow("clear") << RouteWrite([](PortRoute& r) { r.clear(); }) << Ids{} << false;
        QTest::newRow("assign") << RouteWrite([](PortRoute& r) { r = {2, 3}; }) << Ids{2, 3} << false;
    }

    void writesDuplicateOnlyWhenShared()
    {
        QFETCH(RouteWrite, write);
        QFETCH(Ids, expected);
        QFETCH(bool, stillShared);

        const PortRoute original{4, 1, 5, 1};
        PortRoute copy = original;
        QVERIFY(copy.sharesIds(original));
        write(copy);
        QCOMPARE(idsOf(copy), expected);
        QCOMPARE(idsOf(original), (Ids{4, 1, 5, 1}));
        QCOMPARE(copy.sharesIds(original), stillShared);

        // Once the copy alone holds its ids, writes work in place.
        if (stillShared || copy.empty())
            return;
        const void* own = copy.identity();
        copy.mutableIds().push_back(8);
        QCOMPARE(copy.eraseIf([](auto id) { return id == 8; }), 1u);
        QCOMPARE(copy.identity(), own);
        QCOMPARE(idsOf(copy), expected);
    }

    // Equality compares the ids, wherever they are held; a route without a block equals an empty
    // one and an empty list.
    void equalityComparesIds()
    {
        const PortRoute none;
        PortRoute emptied{3};
        emptied.mutableIds().clear();
        QVERIFY(emptied.identity() != nullptr);
        QVERIFY(none.identity() == nullptr);
        QVERIFY(none == emptied);
        QVERIFY(none == Ids{});
        QVERIFY(none.empty() && none.begin() == none.end() && none.ids().empty());

        const PortRoute a{1, 2, 3};
        const PortRoute b(Ids{1, 2, 3});
        QVERIFY(!a.sharesIds(b));
        QVERIFY(a == b);
        QVERIFY(a == (Ids{1, 2, 3}));
        QVERIFY((Ids{1, 2, 3}) == a);
        QVERIFY(a != (PortRoute{1, 2}));
        QVERIFY(a != (PortRoute{1, 2, 4}));
        QVERIFY(a != none);
    }

    // Reading mirrors a list of ids; `at` refuses a position past the end.
    void readsLikeAList()
    {
        const PortRoute route{7, 8, 9};
        QCOMPARE(route.size(), 3u);
        QCOMPARE(route.front(), 7u);
        QCOMPARE(route.back(), 9u);
        QCOMPARE(route[1], 8u);
        QCOMPARE(route.at(2), 9u);
        QCOMPARE(route.data(), route.ids().data());
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, route.at(3));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, PortRoute().at(0));
        const std::span<const std::uint64_t> view = route;
        QCOMPARE(view.size(), 3u);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPortRoute)
#include "tst_portroute.moc"
