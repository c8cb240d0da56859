// Small hostile project files, each written here: every one is refused (or opened) with the text a
// reader gives, and the open never takes more memory than a small bound, whatever the file claims
// or would unfold into.
#include "HeapGrowth.h"

#include "model/ProjectDocument.h"
#include "storage/FrameChecksum.h"
#include "storage/LegacyProjectFile.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/ProjectJsonCommon.h"
#include "support/ImageBytes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr qint64 MiB = 1024 * 1024;

const QString kPointLimit =
    QStringLiteral("Project validation failed:\nProject exceeds the supported point-count safety limit.");

// `count` copies of `entry` joined by commas.
QByteArray repeated(const QByteArray& entry, qsizetype count)
{
    QByteArray out;
    out.reserve((entry.size() + 1) * count);
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out.append(',');
        out.append(entry);
    }
    return out;
}

// A native project of schema 10 whose members are given as text.
QByteArray nativeText(const QByteArray& members)
{
    QJsonObject head = projectDocumentToJson(ProjectDocument(), false);
    for (const char* member : {"backgroundPoints", "graphs", "timeline"})
        head.remove(QLatin1String(member));
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    text.chop(1);
    return text + "," + members + "}";
}

// A legacy file with empty legacy records and an embedded native document of the given text,
// whose guard digest is right, so that the reader takes the embedded document seriously.
QByteArray legacyWithEmbedded(const QByteArray& nativeJson)
{
    QJsonObject records = legacyProjectToJson(ProjectDocument(), QStringLiteral("x.vq"), QJsonObject());
    records.remove(QStringLiteral("QtNative"));
    const QString digest = sha256HexOfCompactJson(records);
    records.insert(QStringLiteral("QtNative"),
                   QJsonObject{{QStringLiteral("Version"), 1},
                               {QStringLiteral("Format"), QStringLiteral("qcompress-json")},
                               {QStringLiteral("RarovoSha256"), digest},
                               {QStringLiteral("Document"), QString::fromLatin1(qCompress(nativeJson, 9).toBase64())}});
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

// A container around the given index text (no blocks).
QByteArray containerWithIndex(const QByteArray& index)
{
    QByteArray file = QByteArray("OVFVQX2\n") + QByteArray(8, '\0') + index + "OVIDX01\n";
    char tail[16];
    qToLittleEndian<quint64>(16, tail);
    qToLittleEndian<quint32>(quint32(index.size()), tail + 8);
    qToLittleEndian<quint32>(frameCrc32(index), tail + 12);
    file.append(tail, 16);
    return file;
}

QByteArray containerIndex(const QByteArray& blocks, const QByteArray& effects)
{
    QByteArray design = QJsonDocument(projectDocumentToJson(ProjectDocument(), false)).toJson(QJsonDocument::Compact);
    return R"({"format":"Orvane.VQX","version":2,"codec":"per-block","design":)" + design +
           R"(,"lampIds":[],"blocks":[)" + blocks + R"(],"effects":[)" + effects + "]}";
}

// Reference layers of `count` copies of one blank PNG of the given size.
QByteArray projectWithImages(int width, int height, int count)
{
    const QByteArray png = orvane::testing::encodedImage(width, height, "PNG", Qt::black);
    ProjectDocument document;
    auto& layers = document.mutableLayerSettings().layers;
    for (int i = 0; i < count; ++i) {
        DesignLayer layer;
        layer.id = "image-" + std::to_string(i);
        layer.name = layer.id;
        layer.kind = DesignLayer::ReferenceImageKind;
        layer.imageFormat = ".png";
        layer.imageData = std::make_shared<const QByteArray>(png);
        layer.pixelWidth = width;
        layer.pixelHeight = height;
        layers.push_back(layer);
    }
    return QJsonDocument(projectDocumentToJson(document, false)).toJson(QJsonDocument::Compact);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestHostileInputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openStaysSmall_data();
    void openStaysSmall();
    void endlessInputsAreRefused_data();
    void endlessInputsAreRefused();
};

void TestHostileInputs::openStaysSmall_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: the file opens
    QTest::addColumn<qint64>("budget");

    // Three million empty point objects, 9 MB inflated from a few kilobytes: the embedded
    // document is dropped and the legacy records (an empty project) are read instead.
    QTest::newRow("embedded document unfolds into points")
        << "embedded.vq" << legacyWithEmbedded(nativeText("\"backgroundPoints\":[" + repeated("{}", 3000000) + "]"))
        << QString() << 48 * MiB;
    QTest::newRow("point list of numbers")
        << "numbers.json" << nativeText(R"("graphs":[{"id":1,"points":[)" + repeated("0", 3000000) + "]}]")
        << kPointLimit << 48 * MiB;
    QTest::newRow("one point over the limit")
        << "points.json" << nativeText(R"("backgroundPoints":[)" + repeated("{}", 2000001) + "]") << kPointLimit
        << 48 * MiB;
    QTest::newRow("effects of numbers in a project file")
        << "effects.json" << nativeText(R"("timeline":{"effects":[)" + repeated("0", 1000000) + "]}") << QString()
        << 48 * MiB;
    QTest::newRow("effects of numbers in a container")
        << "effects.vqx" << containerWithIndex(containerIndex(QByteArray(), repeated("0", 1000000)))
        << QStringLiteral("效果数量超过上限。") << 48 * MiB;
    QTest::newRow("blocks of numbers in a container")
        << "blocks.vqx" << containerWithIndex(containerIndex(repeated("0", 1000000), QByteArray()))
        << QStringLiteral("无效的帧块索引。") << 48 * MiB;
    // The index is parsed before the design is read (its own size bounds that); the points are not built.
    QTest::newRow("design points in a container")
        << "design.vqx"
        << containerWithIndex(R"({"format":"Orvane.VQX","version":2,"codec":"per-block","design":)" +
                              nativeText(R"("backgroundPoints":[)" + repeated("{}", 2000001) + "]") +
                              R"(,"lampIds":[],"blocks":[],"effects":[]})")
        << kPointLimit << 96 * MiB;
    // 75 megapixels of images, each within its own limit: refused without decoding any of them.
    QTest::newRow("reference images over the project total")
        << "images.json" << projectWithImages(5000, 5000, 3)
        << QStringLiteral("Project validation failed:\nProject reference images exceed 64 million pixels.") << 48 * MiB;
}

void TestHostileInputs::openStaysSmall()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(qint64, budget);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, bytes);

    QString seen;
    qint64 grown = 0;
    const bool within = runsWithinHeap(
        budget,
        [&] {
            const ProjectLoadResult result = ProjectFileFrontEnd().loadProjectFile(path);
            seen = result.error;
            return result.error == error && result.document.has_value() == error.isEmpty();
        },
        &grown);
    QVERIFY2(within, qPrintable(QStringLiteral("error \"%1\", heap grew by %2 MiB").arg(seen).arg(grown / MiB)));
}

void TestHostileInputs::endlessInputsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("pipe as project file") << "pipe.json"
                                          << "fifo"
                                          << "“%1”不是普通文件（管道、设备或文件夹），无法读取。";
    QTest::newRow("zero device as project file") << "zero.json"
                                                 << "zero"
                                                 << "“%1”不是普通文件（管道、设备或文件夹），无法读取。";
    QTest::newRow("pipe as container") << "pipe.vqx"
                                       << "fifo"
                                       << "“%1”不是普通文件（管道、设备或文件夹），无法读取。";
    QTest::newRow("zero device as container") << "zero.vqx"
                                              << "zero"
                                              << "“%1”不是普通文件（管道、设备或文件夹），无法读取。";
}

void TestHostileInputs::endlessInputsAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));

    const ProjectLoadResult result = ProjectFileFrontEnd().loadProjectFile(path);
    QVERIFY(!result.document);
    QCOMPARE(result.error, error.contains("%1") ? error.arg(path) : error);
}

ORVANE_TEST_GUILESS_MAIN(TestHostileInputs)
#include "tst_hostileinputs.moc"
