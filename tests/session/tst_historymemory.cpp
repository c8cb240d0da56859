// The undo history shares unchanged lamp lines with the current document and stays within a
// budget of the document memory only it keeps alive, dropping the oldest steps beyond it.
#include "support/SessionFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <thread>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr std::size_t Lines = 20;
constexpr std::uint64_t LampsPerLine = 200;

// Lines of numbered lamps, lamp ids following each other across lines.
DocumentMutator withLines()
{
    return [](ProjectDocument& document) -> std::optional<std::string> {
        std::vector<LightGraph> lines;
        for (std::size_t i = 0; i < Lines; ++i)
            lines.push_back(numberedLine(std::int32_t(i + 1), LampsPerLine, 1 + i * LampsPerLine));
        document.mutableGraphs() = std::move(lines);
        return std::nullopt;
    };
}

// Moves the first lamp of one line.
DocumentMutator moveLamp(std::size_t line, double dx)
{
    return [line, dx](ProjectDocument& document) -> std::optional<std::string> {
        document.mutableGraph(line).points[0].x += dx;
        return std::nullopt;
    };
}

// Moves the first lamp of every line.
DocumentMutator moveEveryLine(double dx)
{
    return [dx](ProjectDocument& document) -> std::optional<std::string> {
        for (LightGraph& line : document.mutableGraphs())
            line.points[0].x += dx;
        return std::nullopt;
    };
}

// One line of `lamps` lamps labelled with `labelChars` characters: one text on every lamp, or a
// text of its own on each.
DocumentMutator labelledLine(std::uint64_t lamps, std::uint64_t labelChars, bool shared)
{
    return [=](ProjectDocument& document) -> std::optional<std::string> {
        LightGraph line = numberedLine(1, lamps, 1);
        const LampLabel layerName(std::string(labelChars, 'L'));
        std::uint64_t n = 0;
        for (LightPoint& point : line.points) {
            if (shared) {
                point.label = layerName;
                continue;
            }
            std::string own = std::to_string(++n);
            own.resize(labelChars, 'L');
            point.label = LampLabel(std::move(own));
        }
        document.mutableGraphs() = {std::move(line)};
        return std::nullopt;
    };
}

// Lines of lamps labelled `labelChars` characters long: one text on every lamp, or a text of its
// own on each (none when 0).
DocumentMutator labelledLines(std::size_t lines, std::uint64_t lampsPerLine, std::size_t labelChars, bool shared)
{
    return [=](ProjectDocument& document) -> std::optional<std::string> {
        const LampLabel layerName(std::string(labelChars, 'L'));
        std::vector<LightGraph> made;
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < lines; ++i) {
            made.push_back(numberedLine(std::int32_t(i + 1), lampsPerLine, 1 + i * lampsPerLine));
            for (LightPoint& point : made.back().points) {
                ++n;
                if (labelChars == 0 || shared) {
                    point.label = labelChars == 0 ? LampLabel() : layerName;
                    continue;
                }
                std::string own = std::to_string(n);
                own.resize(labelChars, 'L');
                point.label = LampLabel(std::move(own));
            }
        }
        document.mutableGraphs() = std::move(made);
        return std::nullopt;
    };
}

std::set<const std::string*> textsOf(const ProjectDocument& document)
{
    std::set<const std::string*> texts;
    for (const LightGraph& line : *document.graphs)
        for (const LightPoint& point : line.points)
            if (!point.label.empty())
                texts.insert(&point.label.str());
    return texts;
}

std::set<const LabelTextSet*> setsOf(const DocumentFootprint& footprint)
{
    std::set<const LabelTextSet*> sets{footprint.labelTexts.get()};
    for (const DocumentFootprint::LampLabels& labels : footprint.lampLabels)
        sets.insert(labels.texts.get());
    return sets;
}

// What the objects an undo entry alone keeps own, counted from the objects themselves: the lamp
// lists of the lines the newer version `next` does not share, the label texts it does not carry
// (each in its shared block), the text sets `later` (the newer version's footprint) does not share,
// and an entry of the budget's table for each text the entry carries.
std::uint64_t keptByEntry(const HistoryEntry& entry, const ProjectDocument& next, const DocumentFootprint& later)
{
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < entry.document.graphs->size(); ++i) {
        if (i >= next.graphs->size() || !entry.document.graphs->sharesLine(i, *next.graphs, i))
            kept += entry.document.graphs->at(i).points.capacity() * sizeof(LightPoint);
    }
    const std::set<const std::string*> nextTexts = textsOf(next);
    for (const std::string* text : textsOf(entry.document)) {
        if (nextTexts.count(text))
            continue;
        kept += 16 + sizeof(std::string);
        if (text->capacity() > 15)
            kept += text->capacity() + 1;
    }
    const std::set<const LabelTextSet*> laterSets = setsOf(later);
    for (const LabelTextSet* set : setsOf(*entry.footprint)) {
        if (set && !laterSets.count(set))
            kept += set->texts.capacity() * sizeof(set->texts[0]);
    }
    return kept + entry.footprint->labelTexts->texts.size() * 2 * sizeof(void*);
}

std::uint64_t chargeOf(ProjectSession& session)
{
    const HistoryBytes held = session.historyBytes();
    return held.document + held.bookkeeping;
}

std::vector<LightGraph> linesOf(const ProjectDocument& document)
{
    return std::vector<LightGraph>(document.graphs->begin(), document.graphs->end());
}

std::size_t sharedLines(const ProjectDocument& a, const ProjectDocument& b)
{
    std::size_t shared = 0;
    for (std::size_t i = 0; i < std::min(a.graphs->size(), b.graphs->size()); ++i)
        shared += a.graphs->sharesLine(i, *b.graphs, i) ? 1 : 0;
    return shared;
}

const std::uint64_t LineLampBytes = LampsPerLine * sizeof(LightPoint);

constexpr std::size_t Ports = 16;
const std::uint64_t PortBytes = LampsPerLine * sizeof(std::uint64_t);

// The lines, and one controller wiring line i on port i.
DocumentMutator withWiredLines()
{
    return [](ProjectDocument& document) -> std::optional<std::string> {
        withLines()(document);
        ControllerRecord record;
        record.key = "c";
        record.portCount = std::int32_t(Ports);
        record.maxPixelsPerPort = std::int32_t(LampsPerLine);
        for (std::size_t port = 0; port < Ports; ++port)
            record.portRoutes.push_back(lampIdRange(1 + port * LampsPerLine, LampsPerLine));
        document.mutableControllers() = {record};
        return std::nullopt;
    };
}

// Reverses the wiring of one port.
DocumentMutator reversePort(std::size_t port)
{
    return [port](ProjectDocument& document) -> std::optional<std::string> {
        std::vector<std::uint64_t>& ids = document.mutableControllers()[0].portRoutes[port].mutableIds();
        std::reverse(ids.begin(), ids.end());
        return std::nullopt;
    };
}

std::vector<PortRoute> routesOf(const ProjectDocument& document)
{
    return document.controllers->at(0).portRoutes;
}

std::size_t sharedPorts(const ProjectDocument& a, const ProjectDocument& b)
{
    std::size_t shared = 0;
    for (std::size_t port = 0; port < Ports; ++port)
        shared += routesOf(a)[port].sharesIds(routesOf(b)[port]) ? 1 : 0;
    return shared;
}

} // namespace

class TestHistoryMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An edit of one line leaves every other line one object for the entry and the document;
    // undo and redo bring back exactly the documents they stand for.
    void oneLineEditSharesTheRest()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lines", withLines(), nullptr));
        const std::vector<LightGraph> before = linesOf(session.document());
        QVERIFY(session.editDocument("move", moveLamp(7, 5), nullptr));
        const std::vector<LightGraph> after = linesOf(session.document());

        const ProjectDocument& entry = session.undoStack().back().document;
        QCOMPARE(sharedLines(entry, session.document()), Lines - 1);
        QVERIFY(!entry.graphs->sharesLine(7, *session.document().graphs, 7));
        QCOMPARE(session.document().graphs->lineUseCount(0), 2L);
        QCOMPARE(session.document().graphs->lineUseCount(7), 1L);
        QCOMPARE(linesOf(entry), before);
        QCOMPARE(after[7].points[0].x, before[7].points[0].x + 5);

        QVERIFY(session.undo(nullptr));
        QCOMPARE(linesOf(session.document()), before);
        QVERIFY(session.redo(nullptr));
        QCOMPARE(linesOf(session.document()), after);
        QCOMPARE(sharedLines(session.undoStack().back().document, session.document()), Lines - 1);
    }

    // A wiring edit of one port leaves the other ports one block for the entry and the document,
    // and the history is charged for the port blocks it alone holds, each once however many
    // entries hold it: the second edit adds its own port, not the one both entries share.
    void oneWiringEditSharesTheOtherPorts()
    {
        ProjectSession session;
        QString error;
        QVERIFY2(session.editDocument("wire", withWiredLines(), &error), qPrintable(error));
        const std::vector<PortRoute> before = routesOf(session.document());
        const std::uint64_t start = session.historyBytes().document;

        QVERIFY(session.editDocument("reverse", reversePort(3), nullptr));
        const std::vector<PortRoute> afterFirst = routesOf(session.document());
        const ProjectDocument& entry = session.undoStack().back().document;
        QCOMPARE(sharedPorts(entry, session.document()), Ports - 1);
        QVERIFY(routesOf(entry)[3].sharesIds(before[3]));
        QCOMPARE(routesOf(entry), before);
        QCOMPARE(afterFirst[3].front(), before[3].back());
        const std::uint64_t first = session.historyBytes().document - start;
        QVERIFY2(first >= PortBytes && first < 2 * PortBytes, QByteArray::number(qulonglong(first)));

        QVERIFY(session.editDocument("reverse", reversePort(4), nullptr));
        const std::vector<PortRoute> afterSecond = routesOf(session.document());
        QCOMPARE(sharedPorts(session.undoStack().at(1).document, session.document()), Ports - 2);
        const std::uint64_t second = session.historyBytes().document - start;
        QVERIFY2(second - first >= PortBytes && second - first < 2 * PortBytes,
                 QByteArray::number(qulonglong(second - first)));

        QVERIFY(session.undo(nullptr));
        QCOMPARE(routesOf(session.document()), afterFirst);
        QVERIFY(session.undo(nullptr));
        QCOMPARE(routesOf(session.document()), before);
        QCOMPARE(sharedPorts(session.document(), session.redoStack().back().document), Ports - 1);
        QVERIFY(session.redo(nullptr));
        QVERIFY(session.redo(nullptr));
        QCOMPARE(routesOf(session.document()), afterSecond);
        QCOMPARE(session.historyBytes().document - start, second);
    }

    // The history is charged for the lines it alone holds: one line for a one-line edit, all of
    // them when an edit rewrote every line.
    void historyChargesWhatItAloneHolds_data()
    {
        QTest::addColumn<bool>("everyLine");
        QTest::addColumn<std::uint64_t>("atLeast");
        QTest::addColumn<std::uint64_t>("below");

        QTest::newRow("one line") << false << LineLampBytes << 2 * LineLampBytes;
        QTest::newRow("every line") << true << Lines * LineLampBytes << (Lines + 1) * LineLampBytes;
    }

    void historyChargesWhatItAloneHolds()
    {
        QFETCH(bool, everyLine);
        QFETCH(std::uint64_t, atLeast);
        QFETCH(std::uint64_t, below);
        ProjectSession session;
        QVERIFY(session.editDocument("lines", withLines(), nullptr));
        // The entry before the lines holds an empty document.
        const std::uint64_t start = session.historyBytes().document;
        QVERIFY(start < 4096);
        QCOMPARE(session.historyBytes().frames, 0u);
        QVERIFY(session.editDocument("move", everyLine ? moveEveryLine(1) : moveLamp(3, 1), nullptr));
        const std::uint64_t charged = session.historyBytes().document - start;
        QVERIFY2(charged >= atLeast && charged < below, QByteArray::number(qulonglong(charged)));

        // Back at the entry's document, the newer one is on the redo stack, outside the budget.
        QVERIFY(session.undo(nullptr));
        QCOMPARE(session.historyBytes().document, start);
    }

    // Beyond the document limit the oldest steps go, with the trimmed notice; what is left
    // still undoes exactly.
    void documentLimitDropsTheOldestSteps()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lines", withLines(), nullptr));
        QVERIFY(session.editDocument("first", moveLamp(0, 1), nullptr));
        const std::vector<LightGraph> afterFirst = linesOf(session.document());
        const std::uint64_t heldAfterFirst = session.historyBytes().document;
        QVERIFY(session.editDocument("second", moveLamp(1, 1), nullptr));
        // What one one-line step keeps alive.
        const std::uint64_t step = session.historyBytes().document - heldAfterFirst;
        QVERIFY(step >= LineLampBytes && step < 2 * LineLampBytes);

        // Room for two and a half steps.
        session.setHistoryLimits({HistoryBudget::LimitBytes, 2 * step + step / 2});
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        SignalLog log(session);
        QVERIFY(session.editDocument("third", moveLamp(2, 1), nullptr));
        QCOMPARE(log.names, (QStringList{"historyTrimmed(2)", "documentChanged", "timelineChanged", "stateChanged"}));
        QCOMPARE(labels(session.undoStack()), (QStringList{"second", "third"}));
        QCOMPARE(session.historyBytes().document, 2 * step);

        for (std::size_t i = 0; i < 10; ++i) {
            QVERIFY(session.editDocument("more", moveLamp(3 + i, 1), nullptr));
            QCOMPARE(session.historyBytes().document, 2 * step);
            QCOMPARE(session.undoStack().size(), 2u);
        }
        QCOMPARE(trimmed.count(), 11);
        QCOMPARE(trimmed.last().at(0).toInt(), 1);

        // The frame limit is unchanged and untouched by lamp edits.
        QCOMPARE(session.historyLimits().frames, HistoryBudget::LimitBytes);
        QCOMPARE(session.historyBytes().frames, 0u);
        QVERIFY(session.undo(nullptr));
        QVERIFY(session.undo(nullptr));
        QVERIFY(!session.canUndo());
        std::vector<LightGraph> expected = afterFirst;
        for (std::size_t line = 1; line < 11; ++line)
            expected[line].points[0].x += 1;
        QCOMPARE(linesOf(session.document()), expected);
    }

    // A label text is one block however many lamps carry it (an imported layer name labels every
    // lamp of its lines), and a version that copies a lamp shares its text with the version
    // before: an edit of a labelled line costs the lamps, not their texts, whether the lamps
    // share one long label or each has its own, although the texts counted once per lamp (or
    // per version) would pass the document limit. Eight such edits all stay undoable in room
    // for eight and a half line arrays.
    void labelTextsAreNotChargedToEdits_data()
    {
        QTest::addColumn<std::uint64_t>("lamps");
        QTest::addColumn<std::uint64_t>("labelChars");
        QTest::addColumn<bool>("shared");

        // 20,000 x 128 KiB is 2.5 GiB counted per lamp.
        QTest::newRow("one long label on every lamp") << std::uint64_t(20'000) << std::uint64_t(128 * 1024) << true;
        QTest::newRow("a label of its own on each lamp") << std::uint64_t(2'000) << std::uint64_t(1024) << false;
    }

    void labelTextsAreNotChargedToEdits()
    {
        QFETCH(std::uint64_t, lamps);
        QFETCH(std::uint64_t, labelChars);
        QFETCH(bool, shared);
        ProjectSession session;
        QVERIFY(session.editDocument("import", labelledLine(lamps, labelChars, shared), nullptr));
        QCOMPARE(session.historyLimits().document, HistoryBudget::DocumentLimitBytes);
        const std::uint64_t start = session.historyBytes().document;
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        QVERIFY(session.editDocument("move", moveLamp(0, 3), nullptr));
        QCOMPARE(trimmed.count(), 0);
        QVERIFY(session.canUndo());

        const std::uint64_t array = lamps * sizeof(LightPoint);
        const std::uint64_t charged = session.historyBytes().document - start;
        QVERIFY2(charged >= array && charged < array + 4096, QByteArray::number(qulonglong(charged)));

        session.setHistoryLimits({HistoryBudget::LimitBytes, start + 8 * array + array / 2});
        for (int i = 0; i < 7; ++i)
            QVERIFY(session.editDocument("move", moveLamp(0, 3), nullptr));
        QCOMPARE(trimmed.count(), 0);
        QCOMPARE(labels(session.undoStack()).count(QStringLiteral("move")), 8);

        for (int i = 0; i < 8; ++i)
            QVERIFY(session.undo(nullptr));
        QCOMPARE(session.document().graphs->at(0).points[0].x, 0.0);
        QCOMPARE(session.document().graphs->at(0).points[0].label.size(), std::size_t(labelChars));
        QCOMPARE(session.historyBytes().document, start);
    }

    // Lamps an edit removes leave their texts to the history alone, which is charged for them
    // once, and lets them go with the entry; texts the current document still shows cost the
    // history nothing.
    void removedLampsChargeTheirTexts_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("texts of their own") << false;
        QTest::newRow("one shared text") << true;
    }

    void removedLampsChargeTheirTexts()
    {
        QFETCH(bool, shared);
        constexpr std::uint64_t lamps = 2000;
        constexpr std::uint64_t labelChars = 1024;
        ProjectSession session;
        QVERIFY(session.editDocument("import", labelledLine(lamps, labelChars, shared), nullptr));
        const std::vector<LightGraph> before = linesOf(session.document());
        const std::uint64_t start = session.historyBytes().document;
        QVERIFY(session.editDocument(
            "drop half",
            [](ProjectDocument& document) -> std::optional<std::string> {
                std::vector<LightPoint>& points = document.mutableGraph(0).points;
                points.resize(points.size() / 2);
                return std::nullopt;
            },
            nullptr));
        const std::vector<LightGraph> after = linesOf(session.document());
        const std::uint64_t array = lamps * sizeof(LightPoint);
        const std::uint64_t texts = shared ? 0 : (lamps / 2) * labelChars;
        const std::uint64_t charged = session.historyBytes().document - start;
        QVERIFY2(charged >= array + texts && charged < array + texts + (shared ? 0 : lamps / 2) * 128 + 4096,
                 QByteArray::number(qulonglong(charged)));

        // A second edit holds the same texts: the history counts them once, and is charged for
        // the shortened line (the room of all its lamps kept) alone.
        QVERIFY(session.editDocument("move", moveLamp(0, 1), nullptr));
        const std::uint64_t second = session.historyBytes().document - start - charged;
        QVERIFY2(second >= array && second < array + 32768, QByteArray::number(qulonglong(second)));

        QVERIFY(session.undo(nullptr));
        QCOMPARE(linesOf(session.document()), after);
        QVERIFY(session.undo(nullptr));
        QCOMPARE(linesOf(session.document()), before);
        QCOMPARE(session.historyBytes().document, start);
        QVERIFY(session.redo(nullptr));
        QCOMPARE(linesOf(session.document()), after);
        QCOMPARE(session.historyBytes().document - start, charged);
    }

    // An edit that changes labels leaves the history holding the old lamps, the texts only they
    // carried and the text sets describing the old version: the history is charged at least what
    // those objects own, and not much more. A large design's edit of one label makes a new set
    // of every text, which is as large as the lamps it describes.
    void labelEditChargeCoversWhatTheEntryKeeps_data()
    {
        QTest::addColumn<std::size_t>("labelChars");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("edit");

        QTest::newRow("one shared label, one lamp relabelled") << std::size_t(31) << true << "one";
        QTest::newRow("long labels of their own, one relabelled") << std::size_t(300) << false << "one";
        QTest::newRow("short labels of their own, one relabelled") << std::size_t(10) << false << "one";
        QTest::newRow("labels just past the short form, one relabelled") << std::size_t(16) << false << "one";
        QTest::newRow("long labels of their own, a line given one") << std::size_t(300) << false << "line";
        QTest::newRow("labels of their own, a line's removed") << std::size_t(40) << false << "clear";
        QTest::newRow("no labels, one lamp labelled") << std::size_t(0) << false << "one";
    }

    void labelEditChargeCoversWhatTheEntryKeeps()
    {
        QFETCH(std::size_t, labelChars);
        QFETCH(bool, shared);
        QFETCH(QString, edit);
        ProjectSession session;
        QVERIFY(session.editDocument("import", labelledLines(4, 5000, labelChars, shared), nullptr));
        const std::uint64_t start = chargeOf(session);
        QVERIFY(session.editDocument(
            "label",
            [edit](ProjectDocument& document) -> std::optional<std::string> {
                std::vector<LightPoint>& points = document.mutableGraph(1).points;
                if (edit == QLatin1String("one")) {
                    points[7].label = LampLabel(std::string(20, 'E'));
                } else {
                    const LampLabel label = edit == QLatin1String("line") ? LampLabel("renamed") : LampLabel();
                    for (LightPoint& point : points)
                        point.label = label;
                }
                return std::nullopt;
            },
            nullptr));
        const std::uint64_t charged = chargeOf(session) - start;
        const ProjectDocument labelled = session.document();
        // The next edit's entry holds the labelled version with its footprint as it was measured.
        QVERIFY(session.editDocument("move", moveLamp(3, 1), nullptr));
        const std::vector<HistoryEntry>& entries = session.undoStack();
        QCOMPARE(entries.back().document.graphs->at(1).points, labelled.graphs->at(1).points);
        const std::uint64_t kept = keptByEntry(entries[entries.size() - 2], labelled, *entries.back().footprint);
        QVERIFY2(charged >= kept && charged <= kept + kept / 4,
                 qPrintable(QStringLiteral("charged %1, kept %2").arg(charged).arg(kept)));
    }

    // A labelled design saved and opened again keeps as many undo steps as before the save: the
    // opened lamps share their labels as the saved ones did, and the history charges each step
    // its lamps alone.
    void reopenedDesignKeepsItsUndoSteps_data()
    {
        QTest::addColumn<std::uint64_t>("labelChars");
        QTest::addColumn<bool>("shared");
        QTest::newRow("one layer name on every lamp") << std::uint64_t(1000) << true;
        QTest::newRow("a label of its own on each lamp") << std::uint64_t(150) << false;
    }

    void reopenedDesignKeepsItsUndoSteps()
    {
        QFETCH(std::uint64_t, labelChars);
        QFETCH(bool, shared);
        constexpr std::uint64_t lamps = 20'000;
        const std::uint64_t room = 4 * lamps * sizeof(LightPoint) + lamps * sizeof(LightPoint) / 2;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("labelled.vqx"));
        const auto stepsKept = [&](ProjectSession& session) {
            session.setHistoryLimits({HistoryBudget::LimitBytes, session.historyBytes().document + room});
            for (int i = 0; i < 8; ++i) {
                if (!session.editDocument("move", moveLamp(0, 1), nullptr))
                    return -1;
            }
            return int(labels(session.undoStack()).count(QStringLiteral("move")));
        };

        ProjectSession saved;
        QVERIFY(saved.editDocument("import", labelledLine(lamps, labelChars, shared), nullptr));
        QString error;
        QVERIFY2(saved.saveCopyAs(path, &error), qPrintable(error));
        QCOMPARE(stepsKept(saved), 4);

        ProjectSession opened;
        QVERIFY2(opened.openProject(path, &error, nullptr, false), qPrintable(error));
        QCOMPARE(opened.document().graphs->at(0).points.back().label.size(), std::size_t(labelChars));
        QCOMPARE(stepsKept(opened), 4);
    }

    // A project that has just come is measured for its first edit ahead, on a copy and another
    // thread: the session takes that only while its document is the one measured, and the first
    // edit then charges the history as if the session had measured the document itself.
    void firstEditMeasuredAhead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("taken");
        QTest::newRow("unchanged") << QString() << true;
        QTest::newRow("shown again meanwhile") << QStringLiteral("show") << false;
        QTest::newRow("edited meanwhile") << QStringLiteral("edit") << false;
    }

    void firstEditMeasuredAhead()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, taken);
        ProjectSession source;
        QVERIFY(source.editDocument("lines", withLines(), nullptr));
        ProjectSession ahead;
        ProjectSession itself;
        const auto show = [&](ProjectSession& session) {
            session.adoptRemoteProject(source.document());
            session.keepRemoteProject();
        };
        for (ProjectSession* session : {&ahead, &itself}) {
            show(*session);
            QVERIFY(!session->firstEditMeasured());
        }
        const std::uint64_t revision = ahead.revision();
        std::shared_ptr<const DocumentFootprint> measured;
        std::thread worker(
            [document = ahead.document(), &measured] { measured = ProjectSession::measureForFirstEdit(document); });
        worker.join();
        QVERIFY(measured);
        for (ProjectSession* session : {&ahead, &itself}) {
            if (meanwhile == QLatin1String("show"))
                show(*session);
            else if (meanwhile == QLatin1String("edit"))
                QVERIFY(session->editDocument("move", moveLamp(3, 1), nullptr));
        }
        const bool measuredBefore = ahead.firstEditMeasured();
        ahead.adoptFirstEditMeasures(revision, measured);
        QCOMPARE(ahead.firstEditMeasured(), taken || measuredBefore);
        QVERIFY(ahead.editDocument("move again", moveLamp(5, 1), nullptr));
        QVERIFY(itself.editDocument("move again", moveLamp(5, 1), nullptr));
        QCOMPARE(ahead.historyBytes().document, itself.historyBytes().document);
        QVERIFY(ahead.undo(nullptr));
        QVERIFY(itself.undo(nullptr));
        QCOMPARE(ahead.historyBytes().document, itself.historyBytes().document);
    }

    // A step larger than the whole limit is dropped itself; the edit still succeeds.
    void stepLargerThanTheLimitIsDropped()
    {
        ProjectSession session;
        QVERIFY(session.editDocument("lines", withLines(), nullptr));
        session.setHistoryLimits({HistoryBudget::LimitBytes, LineLampBytes});
        QSignalSpy trimmed(&session, &ProjectSession::historyTrimmed);
        QVERIFY(session.editDocument("every line", moveEveryLine(2), nullptr));
        QCOMPARE(trimmed.count(), 1);
        QCOMPARE(trimmed.takeFirst().at(0).toInt(), 2);
        QVERIFY(!session.canUndo());
        QCOMPARE(session.document().graphs->at(0).points[0].x, 2.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestHistoryMemory)
#include "tst_historymemory.moc"
