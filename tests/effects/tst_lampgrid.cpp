// Effect grid search from lamp positions, and the cell of each lamp.
#include "effects/LampGrid.h"

#include "EffectTestSupport.h"

#include <QTest>

using namespace orvane;
using namespace orvane::effecttest;

// Runs buildLampGrid on documents made from lists of points and checks the rows, columns, origin,
// half cell, cell size and number of halvings it reports, then passes a grid to lampGridCells to
// see where the lamps land. The rows of a _data slot carry lamps and spacing through QFETCH into
// the test slot of the same name, and the metatype declarations let the point lists and LampGrid
// travel as table columns. Input that yields no usable grid has to give a default LampGrid, not a
// half-filled one.
Q_DECLARE_METATYPE(orvane::LampGrid)
Q_DECLARE_METATYPE(std::vector<QPointF>)

class TestLampGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grids_data();
    void grids();
    void emptyGrids_data();
    void emptyGrids();
    void cellsOfLamps();
};

void TestLampGrid::grids_data()
{
    QTest::addColumn<std::vector<QPointF>>("lamps");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<LampGrid>("expected");
    // The expected values stand in the order rows, columns, origin x, origin y, half cell, cell
    // size, halvings. A lamp's index is floor((position - origin + half cell) / cell size): (30 +
    // 5) / 10 gives 3, hence 4 columns.
    QTest::newRow("a row 10 apart") << std::vector<QPointF>{{0, 0}, {10, 0}, {20, 0}, {30, 0}} << 10.0
                                    << LampGrid{1, 4, 0, 0, 5, 10, 0};
    // 3 apart is above the tolerance 0.5 at sizes 10 and 5; at 2.5 they part, while the half
    // cell stays 5, which puts them in row 2.
    QTest::newRow("two lamps need two halvings")
        << std::vector<QPointF>{{0, 0}, {3, 0}} << 10.0 << LampGrid{3, 4, 0, 0, 5, 2.5, 2};
    // Halving can never part two lamps on the same spot, so duplicates must not ask for it. The
    // lamp at 15 gets (10 + 5) / 10, which is column 1.
    QTest::newRow("exact duplicates are one point")
        << std::vector<QPointF>{{5, 5}, {5, 5}, {15, 5}} << 10.0 << LampGrid{1, 2, 5, 5, 5, 10, 0};
    // The first two lamps are about 0.42 apart, inside the tolerance, so the size stays at 10.
    QTest::newRow("close lamps share a cell")
        << std::vector<QPointF>{{0, 0}, {0.3, 0.3}, {10, 10}} << 10.0 << LampGrid{2, 2, 0, 0, 5, 10, 0};
    // Both extents within 0.5 but 0.4 x 0.4 apart diagonally is 0.57: the pair decides.
    QTest::newRow("diagonal pair above the tolerance")
        << std::vector<QPointF>{{0, 0}, {0.4, 0.4}} << 10.0 << LampGrid{18, 18, 0, 0, 5, 0.3125, 5};
    QTest::newRow("spacing below 1 starts at 1")
        << std::vector<QPointF>{{0, 0}, {1, 1}} << 0.25 << LampGrid{2, 2, 0, 0, 0.5, 1, 0};
    QTest::newRow("negative origin") << std::vector<QPointF>{{-20, -10}, {0, -10}} << 10.0
                                     << LampGrid{1, 3, -20, -10, 5, 10, 0};
}

void TestLampGrid::grids()
{
    QFETCH(std::vector<QPointF>, lamps);
    QFETCH(double, spacing);
    QFETCH(LampGrid, expected);
    ProjectDocument document = documentWithLamps(lamps);
    document.canvas.spacing = spacing;
    const LampGrid grid = buildLampGrid(document);
    QCOMPARE(grid.rows, expected.rows);
    QCOMPARE(grid.columns, expected.columns);
    QCOMPARE(grid.originX, expected.originX);
    QCOMPARE(grid.originY, expected.originY);
    QCOMPARE(grid.halfCell, expected.halfCell);
    QCOMPARE(grid.cellSize, expected.cellSize);
    QCOMPARE(grid.halvings, expected.halvings);
}

void TestLampGrid::emptyGrids_data()
{
    QTest::addColumn<std::vector<QPointF>>("lamps");
    QTest::addColumn<double>("spacing");
    QTest::newRow("no lamps") << std::vector<QPointF>{} << 10.0;
    QTest::newRow("spacing not finite") << std::vector<QPointF>{{0, 0}} << double(INFINITY);
    QTest::newRow("lamp not finite") << std::vector<QPointF>{{0, 0}, {std::nan(""), 0}} << 10.0;
    QTest::newRow("8192 columns are too many") << std::vector<QPointF>{{0, 0}, {81915, 0}} << 10.0;
    // Both sides get 4096 cells, which is within the limit for one side, but together they make
    // 16,777,216.
    QTest::newRow("more than 8,388,608 cells") << std::vector<QPointF>{{0, 0}, {40950, 40950}} << 10.0;
    // Parting the close pair needs cells of 0.3125, which make the far lamp's column 12,816.
    QTest::newRow("halving runs past 8192 columns") << std::vector<QPointF>{{0, 0}, {0.6, 0}, {4000, 0}} << 10.0;
}

void TestLampGrid::emptyGrids()
{
    QFETCH(std::vector<QPointF>, lamps);
    QFETCH(double, spacing);
    ProjectDocument document = lamps.empty() ? ProjectDocument{} : documentWithLamps(lamps);
    document.canvas.spacing = spacing;
    QCOMPARE(buildLampGrid(document), LampGrid{});
}

void TestLampGrid::cellsOfLamps()
{
    ProjectDocument document = documentWithLines({{{0, 0}, {10, 0}}, {{20, 10}}});
    document.canvas.spacing = 10;
    const LampGrid grid = buildLampGrid(document);
    // Cells come graph by graph and point by point, row before column: (20, 10) gives row 15 / 10
    // = 1 and column 25 / 10 = 2.
    QCOMPARE(lampGridCells(document, grid),
             (std::vector<LampGridCell>{LampGridCell{0, 0}, LampGridCell{0, 1}, LampGridCell{1, 2}}));

    // A lamp outside the grid's reach goes to the first cell.
    ProjectDocument moved = document;
    // The grid still describes the old positions. This lamp keeps y = 10, which alone would mean
    // row 1, yet an x out of reach resets both indices instead of clamping the column.
    moved.mutableGraphs()[1].points[0].x = -100;
    moved.mutableGraphs()[0].points[1].x = 1e9;
    QCOMPARE(lampGridCells(moved, grid),
             (std::vector<LampGridCell>{LampGridCell{0, 0}, LampGridCell{0, 0}, LampGridCell{0, 0}}));
}

ORVANE_TEST_GUILESS_MAIN(TestLampGrid)
#include "tst_lampgrid.moc"
