// Labels and size of a saved design: equal label texts come back from a file as one shared text,
// as an import made them; a design whose index text passes the container's limit is refused as
// soon as its text does, before any frame is written; the least index size the session warns by
// never exceeds what a save writes, and the least size a document's measures remember is the one a
// fresh count gives after every kind of edit.
#include "VqxTestDocuments.h"

#include "model/DocumentMeasures.h"
#include "model/LampEditRules.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/VqxRepository.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

// Two lines: the first's lamps share one text, the second's another; a third line's lamps each
// carry a text of their own (numbered), equal to none of the others.
ProjectDocument labelledDocument(const std::string& firstLabel, const std::string& secondLabel, int lamps)
{
    ProjectDocument doc = documentWithLines({lamps, lamps, 20});
    const LampLabel first(firstLabel);
    const LampLabel second(secondLabel);
    auto& lines = doc.mutableGraphs();
    for (LightPoint& point : lines[0].points)
        point.label = first;
    for (LightPoint& point : lines[1].points)
        point.label = second;
    int n = 0;
    for (LightPoint& point : lines[2].points)
        point.label = LampLabel("own " + std::to_string(++n));
    return doc;
}

// The distinct text blocks the lamps of a line carry.
std::size_t textBlocks(const LightGraph& line)
{
    std::set<const std::string*> blocks;
    for (const LightPoint& point : line.points)
        blocks.insert(&point.label.str());
    return blocks.size();
}

// A labelled design with background points and two controllers that route its lines.
ProjectDocument wiredLabelledDocument()
{
    ProjectDocument doc = labelledDocument("first", "second", 40);
    std::vector<LightPoint>& background = doc.mutableBackgroundPoints();
    for (std::uint64_t i = 0; i < 30; ++i) {
        LightPoint point;
        point.id = 1000 + i;
        point.x = double(i);
        point.label = LampLabel("background " + std::to_string(i));
        background.push_back(point);
    }
    std::vector<ControllerRecord>& controllers = doc.mutableControllers();
    for (std::size_t c = 0; c < 2; ++c) {
        ControllerRecord record;
        record.key = "controller-" + std::to_string(c);
        record.modelName = "model";
        record.portCount = 2;
        std::vector<std::uint64_t> ids;
        for (const LightPoint& point : (*doc.graphs)[c].points)
            ids.push_back(point.lampId);
        record.portRoutes = {PortRoute(std::move(ids)), PortRoute()};
        controllers.push_back(std::move(record));
    }
    return doc;
}

// The least size counted afresh, with nothing remembered.
std::uint64_t freshLeastSize(const ProjectDocument& document)
{
    ProjectDocument fresh = document;
    fresh.measures = std::make_shared<DocumentMeasures>();
    const std::uint64_t counted = savedIndexTextBytesAtLeast(fresh);
    fresh.measures.reset();
    if (savedIndexTextBytesAtLeast(fresh) != counted)
        throw std::logic_error("a fresh count depends on the measures");
    return counted;
}

using DocumentEdit = std::function<void(ProjectDocument&)>;

std::uint64_t indexLength(const QString& path)
{
    const QByteArray file = readFileBytes(path);
    return file.size() < 24 ? 0 : qFromLittleEndian<quint32>(file.constData() + file.size() - 8);
}

} // namespace

Q_DECLARE_METATYPE(DocumentEdit)

class TestSavedLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever reads the lamps (the text reader for plain labels, the JSON parser for labels
    // with escapes or beyond ASCII) and whatever the file (container or project JSON), lamps
    // that shared a label share it again after the open; labels of their own stay their own.
    void reopenedEqualLabelsAreOneText_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("firstLabel");

        const QString plain = QString(1000, QLatin1Char('L'));
        const QString quoted = QStringLiteral("layer \"A\"\\") + plain;
        const QString chinese = QStringLiteral("灯层") + plain;
        QTest::newRow("container, plain label") << "p.vqx" << plain;
        QTest::newRow("container, escaped label") << "p.vqx" << quoted;
        QTest::newRow("container, non-ASCII label") << "p.vqx" << chinese;
        QTest::newRow("project JSON, plain label") << "p.json" << plain;
        QTest::newRow("project JSON, non-ASCII label") << "p.json" << chinese;
    }

    void reopenedEqualLabelsAreOneText()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, firstLabel);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        const ProjectDocument doc = labelledDocument(firstLabel.toStdString(), "second layer", 3000);
        const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(path, doc, {}, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));

        const ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(path);
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        const LightGraphList& lines = *loaded.document->graphs;
        QCOMPARE(lines, *doc.graphs);
        QCOMPARE(textBlocks(lines[0]), 1u);
        QCOMPARE(textBlocks(lines[1]), 1u);
        QCOMPARE(textBlocks(lines[2]), 20u);
        QCOMPARE(QString::fromStdString(lines[0].points.back().label), firstLabel);
    }

    // Past the index limit the save stops before any frame is written and leaves nothing
    // behind, an earlier file as it was: at once when even the least size of the index passes
    // it (long labels), else while the design text is made (labels of quotes, whose escapes the
    // least size leaves out). Beside frame encoders the text is made while frames are written,
    // and is refused all the same.
    void designPastTheIndexLimitIsRefusedEarly_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("escapedLabels");
        QTest::newRow("least size past the limit, one thread") << 1 << false;
        QTest::newRow("least size past the limit, beside encoders") << 4 << false;
        QTest::newRow("text past the limit, one thread") << 1 << true;
        QTest::newRow("text past the limit, beside encoders") << 4 << true;
    }

    void designPastTheIndexLimitIsRefusedEarly()
    {
        QFETCH(int, threads);
        QFETCH(bool, escapedLabels);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.vqx"));
        QVERIFY(writeFileBytes(path, "earlier"));
        ProjectDocument doc =
            labelledDocument(escapedLabels ? std::string(16, '"') : std::string(1024, 'L'), "b", 2000);
        std::vector<FrameColorRef> frames;
        for (std::uint32_t i = 0; i < 200; ++i)
            frames.push_back(FrameColorRef(colorsFor(lineLampCount(doc), i)));
        addEffect(doc, "e", frames);

        VqxRepository repository;
        repository.workerThreads = threads;
        // The labels alone are 2 MB; the escaped quotes take the text past its least size.
        repository.maxIndexBytes = escapedLabels ? savedIndexTextBytesAtLeast(doc) + 1 : 256 * 1024;
        std::int64_t framesWritten = 0;
        const ProjectSaveResult saved =
            repository.save(path, doc, [&](ProjectSaveStage stage, std::int64_t done, std::int64_t) {
                if (stage == ProjectSaveStage::Writing)
                    framesWritten = std::max(framesWritten, done);
            });
        QVERIFY(!saved.ok);
        QCOMPARE(saved.error, QStringLiteral("工程设计与索引超过 512 MiB 上限。"));
        QCOMPARE(readFileBytes(path), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"big.vqx"});
        if (threads == 1 || !escapedLabels)
            QCOMPARE(framesWritten, 0);

        // Within the limit the same design saves.
        repository.maxIndexBytes = 64 * 1024 * 1024;
        const ProjectSaveResult fits = repository.save(path, doc, {});
        QVERIFY2(fits.ok, qPrintable(fits.error));
    }

    // The text writer stops once its text passes the limit, not after the whole design.
    void designTextStopsAtTheLimit()
    {
        const ProjectDocument doc = labelledDocument(std::string(1024, 'L'), "b", 2000);
        QByteArray text;
        QVERIFY_THROWS_EXCEPTION(DesignTextTooLong, appendProjectDesignText(text, doc, {}, 100000));
        QVERIFY2(text.size() > 100000 && text.size() < 100000 + 2048, QByteArray::number(text.size()));
    }

    // The least size never exceeds the saved index, and comes close to it when the numbers are
    // whole (labels, wiring, frames).
    void leastIndexSizeBoundsTheSavedIndex_data()
    {
        QTest::addColumn<bool>("labels");
        QTest::addColumn<bool>("wiring");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("fractions");

        QTest::newRow("plain lines") << false << false << 0 << false;
        QTest::newRow("labelled lines") << true << false << 0 << false;
        QTest::newRow("wired, with frames") << true << true << 30 << false;
        QTest::newRow("fractional positions") << false << false << 0 << true;
    }

    void leastIndexSizeBoundsTheSavedIndex()
    {
        QFETCH(bool, labels);
        QFETCH(bool, wiring);
        QFETCH(int, frames);
        QFETCH(bool, fractions);
        ProjectDocument doc = labels ? labelledDocument("layer \"1\"", "二", 500) : documentWithLines({500, 500, 20});
        auto& lines = doc.mutableGraphs();
        for (LightGraph& line : lines) {
            for (std::size_t i = 1; i < line.points.size(); ++i)
                line.edges.push_back({line.points[i - 1].id, line.points[i].id, {1, 2, 3, 255, 0}});
            for (LightPoint& point : line.points) {
                point.row = -3;
                point.color = {1, 20, 200, 255, 0};
                if (fractions)
                    point.x += 0.123456789;
            }
        }
        if (wiring) {
            ControllerRecord record;
            record.key = "c";
            record.portCount = 3;
            record.maxPixelsPerPort = 1000;
            for (const LightGraph& line : *doc.graphs) {
                std::vector<std::uint64_t> ids;
                for (const LightPoint& point : line.points)
                    ids.push_back(point.lampId);
                record.portRoutes.push_back(std::move(ids));
            }
            doc.mutableControllers() = {record};
        }
        if (frames > 0) {
            std::vector<FrameColorRef> refs;
            for (int i = 0; i < frames; ++i)
                refs.push_back(FrameColorRef(colorsFor(lineLampCount(doc), std::uint32_t(i))));
            addEffect(doc, "e", refs);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.vqx"));
        const ProjectSaveResult saved = VqxRepository().save(path, doc, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));

        const double least = double(savedIndexTextBytesAtLeast(doc));
        const double written = double(indexLength(path));
        QVERIFY2(least <= written && least >= 0.9 * written,
                 qPrintable(QStringLiteral("%1 of %2").arg(least).arg(written)));
    }

    // Every form the writer gives a number counts as long as it is written: whole numbers, signs,
    // fractions, exponents, the largest and smallest doubles, and null for what JSON cannot hold.
    // The count then never exceeds the saved index, however the lamps' positions are written.
    void leastSizeCountsNumbersAsWritten_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("small whole") << 7.0;
        QTest::newRow("negative whole") << -7.0;
        QTest::newRow("largest short whole") << 9999.0;
        QTest::newRow("five digits") << 12345.0;
        QTest::newRow("round hundred thousand, as an exponent") << 100000.0;
        QTest::newRow("negative large whole") << -987654321.0;
        QTest::newRow("beyond exact integers") << 9007199254740994.0;
        QTest::newRow("half") << 0.5;
        QTest::newRow("negative fraction") << -0.125;
        QTest::newRow("long fraction") << 1234.5678901234;
        QTest::newRow("binary rounding") << 0.1 + 0.2;
        QTest::newRow("large exponent") << 1e21;
        QTest::newRow("small exponent") << 1.5e-7;
        QTest::newRow("negative exponent") << -2.5e-300;
        QTest::newRow("largest") << std::numeric_limits<double>::max();
        QTest::newRow("most negative") << std::numeric_limits<double>::lowest();
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
        QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity();
    }

    void leastSizeCountsNumbersAsWritten()
    {
        QFETCH(double, value);
        // Three lamps and a background point at the value; the radius too where a radius may be.
        const auto placed = [](double at) {
            ProjectDocument doc = documentWithLines({3});
            for (LightPoint& point : doc.mutableGraphs()[0].points) {
                point.x = at;
                point.y = at;
                if (at > 0)
                    point.radius = at;
            }
            LightPoint background;
            background.id = 100;
            background.radius = 1;
            background.x = at;
            doc.mutableBackgroundPoints() = {background};
            return doc;
        };
        const auto designText = [](const ProjectDocument& doc) {
            QByteArray text;
            appendProjectDesignText(text, doc, {});
            return std::uint64_t(text.size());
        };
        // Only the numbers differ from a design at a one-digit whole number of the same sign: the
        // counts differ as the texts do.
        const ProjectDocument doc = placed(value);
        const ProjectDocument whole = placed(value > 0 ? 2.0 : -1.0);
        QCOMPARE(savedIndexTextBytesAtLeast(doc) - savedIndexTextBytesAtLeast(whole),
                 designText(doc) - designText(whole));

        if (!std::isfinite(value))
            return; // such a design is refused by validation, never written
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.vqx"));
        const ProjectSaveResult saved = VqxRepository().save(path, doc, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QVERIFY(savedIndexTextBytesAtLeast(doc) <= indexLength(path));
    }

    // The document's measures remember the least size of its background points and controller list
    // by block: after each kind of edit, made in a copy (the version before kept, as the undo history
    // keeps it) or in place (the document the blocks' sole holder), the size asked equals a fresh
    // count, and the version before still has its own.
    void rememberedLeastSizeIsAFreshCount_data()
    {
        QTest::addColumn<DocumentEdit>("edit");
        QTest::addColumn<bool>("inPlace");
        for (const bool inPlace : {false, true}) {
            const char* how = inPlace ? "in place" : "in a copy";
            QTest::addRow("nothing, %s", how) << DocumentEdit([](ProjectDocument&) {}) << inPlace;
            QTest::addRow("a background point added, %s", how)
                << DocumentEdit([](ProjectDocument& d) { d.mutableBackgroundPoints().push_back(LightPoint{}); })
                << inPlace;
            QTest::addRow("a background label lengthened, %s", how) << DocumentEdit([](ProjectDocument& d) {
                d.mutableBackgroundPoints()[3].label = LampLabel(std::string(500, 'b'));
            }) << inPlace;
            QTest::addRow("the background points removed, %s", how)
                << DocumentEdit([](ProjectDocument& d) { d.mutableBackgroundPoints().clear(); }) << inPlace;
            QTest::addRow("the background replaced whole, %s", how) << DocumentEdit([](ProjectDocument& d) {
                d.backgroundPoints = std::make_shared<std::vector<LightPoint>>(5);
            }) << inPlace;
            QTest::addRow("a controller added, %s", how) << DocumentEdit([](ProjectDocument& d) {
                ControllerRecord record;
                record.key = "added";
                d.mutableControllers().push_back(record);
            }) << inPlace;
            QTest::addRow("a controller renamed, %s", how)
                << DocumentEdit([](ProjectDocument& d) { d.mutableControllers()[1].modelName = std::string(300, 'm'); })
                << inPlace;
            QTest::addRow("a port route extended, %s", how) << DocumentEdit([](ProjectDocument& d) {
                mutablePortRoute(d, 0, 1).push_back((*d.graphs)[2].points[0].lampId);
            }) << inPlace;
            QTest::addRow("a controller removed, %s", how) << DocumentEdit([](ProjectDocument& d) {
                d.mutableControllers().erase(d.mutableControllers().begin());
            }) << inPlace;
            QTest::addRow("a lamp label edited, %s", how) << DocumentEdit([](ProjectDocument& d) {
                d.mutableGraph(2).points[0].label = LampLabel(std::string(200, 'x'));
            }) << inPlace;
            QTest::addRow("replaced by a grid, %s", how)
                << DocumentEdit([](ProjectDocument& d) { QVERIFY(!d.replaceWithGrid(3, 4, 10, 2)); }) << inPlace;
            QTest::addRow("cleared, %s", how) << DocumentEdit([](ProjectDocument& d) { d.clear(); }) << inPlace;
        }
    }

    void rememberedLeastSizeIsAFreshCount()
    {
        QFETCH(DocumentEdit, edit);
        QFETCH(bool, inPlace);
        ProjectDocument document = wiredLabelledDocument();
        const std::uint64_t before = savedIndexTextBytesAtLeast(document);
        QCOMPARE(before, freshLeastSize(document));
        QCOMPARE(document.measures->backgroundTextBytes.size(), std::size_t(1));
        QCOMPARE(document.measures->controllerTextBytes.size(), std::size_t(1));

        std::optional<ProjectDocument> kept;
        if (!inPlace)
            kept = document;
        edit(document);
        // Asked twice: the second answer is the remembered one.
        const std::uint64_t fresh = freshLeastSize(document);
        QCOMPARE(savedIndexTextBytesAtLeast(document), fresh);
        QCOMPARE(savedIndexTextBytesAtLeast(document), fresh);
        if (kept) {
            QCOMPARE(savedIndexTextBytesAtLeast(*kept), before);
            QCOMPARE(freshLeastSize(*kept), before);
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSavedLabels)
#include "tst_savedlabels.moc"
