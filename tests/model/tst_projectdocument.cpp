// The project document as a value: defaults, copy on write, layer and bounds queries.
#include "model/ProjectDocument.h"

#include <QtTest>

using namespace orvane;

namespace {

// Builds a point from position and radius alone, leaving its other fields at their defaults. The
// id falls back to 1, so points in different lists may carry the same id; no test here validates
// such a document.
LightPoint pointAt(double x, double y, double radius, PointId id = 1)
{
    LightPoint point;
    point.id = id;
    point.x = x;
    point.y = y;
    point.radius = radius;
    return point;
}

// The id doubles as the name. The kind is passed as a raw number: the tests use 0 for a lamp layer
// and 1 for a reference image.
DesignLayer layer(const std::string& id, std::uint32_t kind, bool visible, bool locked)
{
    DesignLayer result;
    result.id = id;
    result.name = id;
    result.kind = kind;
    result.visible = visible;
    result.locked = locked;
    return result;
}

} // namespace

// Sharing is tested by comparing the addresses of the blocks, because equal contents would not
// tell a shared block from a duplicate.
class TestProjectDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreANewProject()
    {
        const ProjectDocument document;
        QVERIFY(document.frameReadCache);
        // The budget is in bytes: 128 * 1024 * 1024 = 134217728.
        QCOMPARE(document.frameReadCache->budget(), 134217728u);
        QVERIFY(document.animationAuthoring);
        QVERIFY(document.animationAuthoring->assets.empty());
        QVERIFY(document.animationAuthoring->compositions.empty());
        QVERIFY(document.backgroundPoints && document.backgroundPoints->empty());
        QVERIFY(document.graphs && document.graphs->empty());
        QVERIFY(document.controllers && document.controllers->empty());
        QVERIFY(document.effects.empty());
        QCOMPARE(document.canvas, CanvasSettings{});
        QCOMPARE(document.canvas.width, 600.0);
        QCOMPARE(document.canvas.height, 500.0);
        QCOMPARE(document.samplingProfile.width, 640.0);
        QCOMPARE(document.samplingProfile.gridStep, 20.0);
        QVERIFY(!document.samplingProfile.templateMapping);

        // The document is const and outlives this reference, so no write can detach the block that
        // it points into.
        const LayerSettings& layers = *document.layerSettings;
        QCOMPARE(layers.layers.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(layers.layers[0].id), QStringLiteral("lamps-default"));
        QCOMPARE(QString::fromStdString(layers.layers[0].name), QStringLiteral("布灯层 1"));
        QCOMPARE(layers.layers[0].kind, 0u);
        QVERIFY(layers.layers[0].visible);
        QVERIFY(!layers.layers[0].locked);
        QCOMPARE(QString::fromStdString(layers.activeLampLayerId), QStringLiteral("lamps-default"));
        QVERIFY(!layers.showImagesInAnimation);
        QVERIFY(!layers.includeImagesInVideo);

        // Two new documents never share a block.
        const ProjectDocument other;
        // These compare pointers, not contents: both graph lists are empty and would be equal by
        // value, yet each document must own its list, or a write to one new project could reach
        // another.
        QVERIFY(other.frameReadCache != document.frameReadCache);
        QVERIFY(other.graphs != document.graphs);
    }

    // Writes through one accessor after a copy and checks that this block alone was duplicated,
    // while the other blocks keep the same address in both documents.
    void writingOneBlockDetachesOnlyThatBlock()
    {
        ProjectDocument original;
        original.mutableGraphs().push_back(LightGraph{});
        original.mutableGraphs()[0].points.push_back(pointAt(1, 2, 3));
        original.mutableBackgroundPoints().push_back(pointAt(5, 5, 1));
        // The copy is taken after the setup writes, so at this point both documents hold the same
        // blocks and the next write is the first that has to detach.
        const ProjectDocument copy = original;

        // The accessor finds the list shared with the copy and duplicates it before handing it
        // out, so x becomes 99 in the original and stays 1 in the copy.
        original.mutableGraphs()[0].points[0].x = 99;

        QCOMPARE((*copy.graphs)[0].points[0].x, 1.0);
        QCOMPARE((*original.graphs)[0].points[0].x, 99.0);
        QVERIFY(copy.graphs != original.graphs);
        QCOMPARE(copy.backgroundPoints.get(), original.backgroundPoints.get());
        QCOMPARE(copy.controllers.get(), original.controllers.get());
        QCOMPARE(copy.layerSettings.get(), original.layerSettings.get());
        QCOMPARE(copy.animationAuthoring.get(), original.animationAuthoring.get());
        QCOMPARE(copy.frameReadCache.get(), original.frameReadCache.get());
    }

    // Writes to four blocks in turn and reads them back through the copy, which must still show
    // the defaults. An accessor that returned its block without detaching it would show up here as
    // a changed copy.
    void everyAccessorDetachesItsOwnBlock()
    {
        ProjectDocument document;
        const ProjectDocument copy = document;
        document.mutableBackgroundPoints().push_back(pointAt(0, 0, 1));
        document.mutableControllers().push_back(ControllerRecord{});
        document.mutableLayerSettings().showImagesInAnimation = true;
        AnimationComposition composition;
        composition.id = "comp";
        document.mutableAnimationAuthoring().compositions.push_back(composition);

        QVERIFY(copy.backgroundPoints->empty());
        QVERIFY(copy.controllers->empty());
        QVERIFY(!copy.layerSettings->showImagesInAnimation);
        QVERIFY(copy.animationAuthoring->compositions.empty());
        // The graphs were not written, so both documents still hold the same list. The read cache
        // stays common to them even after the other four blocks have parted.
        QCOMPARE(copy.graphs.get(), document.graphs.get());
        QCOMPARE(document.frameReadCache.get(), copy.frameReadCache.get());
    }

    // Two accessor calls in a row must return the same list, since no second document holds it. A
    // needless duplicate would cost a full copy per write and leave earlier references pointing at
    // the old list.
    void soleHolderIsNotCopied()
    {
        ProjectDocument document;
        LightGraphList* first = &document.mutableGraphs();
        LightGraphList* second = &document.mutableGraphs();
        QCOMPARE(first, second);
        // Both sides are cast to plain addresses because the stored pointer and the returned
        // reference need not have the same constness.
        QCOMPARE(static_cast<const void*>(document.graphs.get()), static_cast<const void*>(first));
    }

    // Copying a document copies its effect and frame records, but a frame refers to its colours
    // through a shared pointer, so both copies must name the same buffer of three colours.
    void effectFramesShareColoursAcrossCopies()
    {
        ProjectDocument document;
        EffectRecord effect;
        AnimationFrame frame;
        frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(3));
        effect.frames.push_back(frame);
        document.effects.push_back(effect);
        const ProjectDocument copy = document;
        QCOMPARE(copy.effects[0].frames[0].colors.resident.get(), document.effects[0].frames[0].colors.resident.get());
    }

    // Every id except "nothing" names a layer that the test adds. Each refused layer breaks a
    // single condition, so a row fails if that condition alone is dropped.
    void lampLayerEditable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("editable");
        QTest::newRow("editable lamp layer") << "lamps" << true;
        QTest::newRow("unknown id") << "nothing" << false;
        QTest::newRow("reference image layer") << "image" << false;
        QTest::newRow("hidden") << "hidden" << false;
        QTest::newRow("locked") << "locked" << false;
    }

    void lampLayerEditable()
    {
        QFETCH(QString, id);
        QFETCH(bool, editable);
        ProjectDocument document;
        auto& layers = document.mutableLayerSettings().layers;
        layers.push_back(layer("lamps", 0, true, false));
        layers.push_back(layer("image", 1, true, false));
        layers.push_back(layer("hidden", 0, false, false));
        layers.push_back(layer("locked", 0, true, true));
        QCOMPARE(document.isLampLayerEditable(id.toStdString()), editable);
    }

    // Checks the two bounds queries against each other: pointBounds covers background points as
    // well as lamps, lampBounds looks at the lines alone, and both give an empty result when they
    // have nothing to measure.
    void boundsAndCounts()
    {
        ProjectDocument document;
        QVERIFY(!document.pointBounds());
        QVERIFY(!lampBounds(document));
        QCOMPARE(document.pointCount(), 0u);

        document.mutableBackgroundPoints().push_back(pointAt(10, 20, -3));
        // A negative radius adds no extent here, so the box collapses to the point itself, (10,
        // 20) to (10, 20).
        QCOMPARE(*document.pointBounds(), (DesignBounds{10, 20, 10, 20}));
        QVERIFY(!lampBounds(document));
        QCOMPARE(document.pointCount(), 1u);

        LightGraph graph;
        graph.points = {pointAt(0, 0, 2, 1), pointAt(30, -4, 1, 2)};
        LightGraph second;
        second.points = {pointAt(5, 5, -1, 1)};
        document.mutableGraphs() = {graph, second};
        QCOMPARE(document.pointCount(), 4u);
        // The lamp at (0, 0) with radius 2 gives left -2, the one at (30, -4) with radius 1 gives
        // top -5 and right 31, and the background point gives bottom 20. For lamps alone the
        // bottom is 5 + (-1) = 4.
        QCOMPARE(*document.pointBounds(), (DesignBounds{-2, -5, 31, 20}));
        // The stored radius counts as is for lamp bounds, even when negative.
        QCOMPARE(*lampBounds(document), (DesignBounds{-2, -5, 31, 4}));
    }

    // Changes every part of the document away from its default first, so that a part which clear()
    // forgets shows up as a difference below.
    void clearKeepsTheCache()
    {
        ProjectDocument document;
        // Holding a reference keeps the cache alive through clear(), so the address compared
        // afterwards cannot belong to a new cache placed in freed memory.
        const auto cache = document.frameReadCache;
        document.canvas.width = 10;
        document.samplingProfile.enabled = true;
        document.samplingProfile.templateMapping = std::make_shared<const TemplateMapping>();
        document.mutableGraphs().push_back(LightGraph{});
        document.mutableBackgroundPoints().push_back(pointAt(0, 0, 1));
        document.mutableControllers().push_back(ControllerRecord{});
        document.mutableLayerSettings().layers.push_back(layer("x", 1, true, false));
        document.mutableLayerSettings().activeLampLayerId = "x";
        document.mutableAnimationAuthoring().compositions.push_back(AnimationComposition{});
        QVERIFY(!document.addEffect("one"));

        document.clear();

        QCOMPARE(document.frameReadCache.get(), cache.get());
        QCOMPARE(document.canvas, CanvasSettings{});
        QCOMPARE(document.samplingProfile, SamplingProfile{});
        QVERIFY(document.graphs->empty());
        QVERIFY(document.backgroundPoints->empty());
        QVERIFY(document.controllers->empty());
        QVERIFY(document.effects.empty());
        QCOMPARE(*document.layerSettings, LayerSettings{});
        QVERIFY(document.animationAuthoring->compositions.empty());
        QVERIFY(document.animationAuthoring->assets.empty());
    }

    // The extra reference to the graphs keeps their address valid for the comparison. A move must
    // hand over the block itself, even while somebody else holds it too.
    void moveLeavesTheSharedBlocksWithTheTarget()
    {
        ProjectDocument source;
        const auto graphs = source.graphs;
        ProjectDocument target = std::move(source);
        QCOMPARE(target.graphs.get(), graphs.get());
    }
};

// The moc output included below belongs to a Q_OBJECT class defined in this .cpp, so the include
// has to stay after the class.
ORVANE_TEST_GUILESS_MAIN(TestProjectDocument)
#include "tst_projectdocument.moc"
