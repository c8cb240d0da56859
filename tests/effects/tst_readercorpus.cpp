// Replays the readers' regression corpus (inputs that once made a reader take gigabytes, hang or
// refuse a good file; the fuzz targets start from the same files): each input ends quickly with a
// result or a refusal that says why, and where the outcome matters it is the one expected.
#include "EffectTestSupport.h"
#include "effects/EffectPaletteError.h"
#include "effects/EffectPaletteFiles.h"
#include "effects/PaletteVideoSidecar.h"
#include "effects/TemplateMappingFile.h"
#include "layout/DxfImportFile.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QtTest>

#include <exception>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Brings the differing results of the readers into one form. A file that was read can have text
// too, its warnings, so the flag decides about refusal and not the text.
struct Outcome {
    bool refused = false;
    QString text; // the refusal, or the warnings joined
};

// The start of the file name picks the reader. Some readers report a refusal in their result and
// others throw; both end up as a refused outcome with its text, so the test below needs one set of
// checks for all inputs.
Outcome replay(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    try {
        if (name.startsWith("dxf-")) {
            DxfImportOptions options;
            // The longer prefix selects the lamp import; other names with dxf- go through geometry
            // sampling. The options are fixed, so the name and content of a file settle its
            // outcome.
            options.mode = name.startsWith("dxf-lamps-") ? DxfImportMode::Lamps : DxfImportMode::GeometrySampling;
            options.spacing = 1;
            options.pointRadius = 0.5;
            options.flipY = true;
            options.maxPoints = 2000000;
            const DxfImportResult result = importDxfFile(path, options);
            QStringList warnings;
            for (const std::string& warning : result.warnings)
                warnings << QString::fromStdString(warning);
            return result.error.empty() ? Outcome{false, warnings.join('\n')}
                                        : Outcome{true, QString::fromStdString(result.error)};
        }
        if (name.startsWith("project-")) {
            const ProjectLoadResult result = ProjectFileFrontEnd().loadProjectFile(path);
            // A missing document means refusal. With a document the warnings become the text,
            // which is how the project-embedded rows can expect a successful load and a limit
            // message together.
            return result.document ? Outcome{false, result.warnings.join('\n')} : Outcome{true, result.error};
        }
        if (name.startsWith("mapping-")) {
            // The loader refuses a document without lamps before it reads the file, so the call
            // passes one line of two lamps to get as far as the input.
            QString error;
            const bool loaded =
                loadTemplateMappingFile(documentWithLines({{{0, 0}, {10, 0}}}), path, &error, true).has_value();
            return {!loaded, error};
        }
        if (name.startsWith("sidecar-")) {
            // The reader takes the video's path and adds the suffix itself, so it is cut off here:
            // sidecar-a.orvane-palette.json is passed as sidecar-a. Corpus files with this prefix
            // must therefore end in the suffix.
            readPaletteVideoRecipe(path.chopped(int(QStringLiteral(".orvane-palette.json").size())));
            return {};
        }
        if (name.startsWith("palette-")) {
            readCliPaletteFile(path, 0);
            return {};
        }
    } catch (const EffectPaletteError& refusal) {
        // The first matching handler wins, so the type with its own message() is listed before the
        // general one.
        return {true, refusal.message()};
    } catch (const std::exception& error) {
        return {true, QString::fromUtf8(error.what())};
    }
    return {true, QStringLiteral("<no reader for this corpus file>")};
}

} // namespace

class TestReaderCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows come from the folder and not from the table of expectations, so a file added to the
    // corpus is replayed without a change here.
    void inputsEndWithAResultOrAReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("refused");  // 1 refused, 0 read, -1 either
        QTest::addColumn<QString>("text"); // part of the refusal or of the warnings
        const QDir corpus(orvane::testing::sourcePath(QStringLiteral("tests/effects/data/reader_corpus")));
        const QHash<QString, std::pair<int, QString>> expected{
            {"dxf-geometry-long-layer-name.dxf", {0, QString()}},
            {"dxf-geometry-extra-groups.dxf", {0, QString()}},
            {"dxf-geometry-unknown-types.dxf", {1, "and 4992 more types"}},
            {"dxf-geometry-incomplete-lines.dxf", {0, "Skipped LINE with incomplete coordinates (5000)."}},
            {"dxf-geometry-binary.dxf", {1, "Binary DXF is not supported."}},
            {"dxf-lamps-binary.dxf", {1, "Binary DXF is not supported."}},
            {"dxf-geometry-trailing-data.dxf", {0, QString()}},
            {"dxf-geometry-all-entities.dxf", {0, "Skipped unsupported DXF entity ARC (1)."}},
            {"dxf-lamps-small-chain.dxf", {0, "Skipped ARC (1)."}},
            {"dxf-geometry-r12-polyline.dxf", {1, "Unsupported entities found: POLYLINE (1), VERTEX (2), SEQEND (1)."}},
            {"project-nested-arrays.json", {1, "JSON 嵌套超过 1024 层上限。"}},
            {"project-nested-arrays.vq", {1, "JSON 嵌套超过 1024 层上限。"}},
            {"project-embedded-empty-items.vq", {0, "内嵌工程文档的 JSON 条目超过 4000000 个上限"}},
            {"project-embedded-deep.vq", {0, "JSON 嵌套超过 1024 层上限。"}},
            {"project-embedded-too-many-points.vq", {0, "point-count safety limit"}},
        };
        const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
        // A wrong or missing folder lists no files and would leave the test without rows. The
        // count must reach at least the fifteen files that have an expectation.
        QVERIFY(files.size() >= expected.size());
        for (const QString& file : files) {
            const auto found = expected.constFind(file);
            // A file without an entry gets -1 and an empty text: it may be read or refused, but a
            // refusal still has to give its reason.
            const std::pair<int, QString> outcome = found == expected.cend() ? std::pair(-1, QString()) : *found;
            QTest::newRow(qPrintable(file)) << corpus.filePath(file) << outcome.first << outcome.second;
        }
    }

    void inputsEndWithAResultOrAReason()
    {
        QFETCH(QString, path);
        QFETCH(int, refused);
        QFETCH(QString, text);
        const Outcome outcome = replay(path);
        if (outcome.refused)
            QVERIFY2(!outcome.text.isEmpty(), "a refusal must say why");
        // The comparison turns 1 into true and 0 into false; -1 skips it. On a mismatch the output
        // shows the reader's own text.
        if (refused >= 0)
            QVERIFY2(outcome.refused == (refused == 1), qPrintable(outcome.text));
        // Every string contains the empty one, so rows without an expected text pass here. For the
        // others a part is enough, which allows further warnings around it.
        QVERIFY2(outcome.text.contains(text), qPrintable(outcome.text));
    }
};

ORVANE_TEST_MAIN(TestReaderCorpus)
#include "tst_readercorpus.moc"
