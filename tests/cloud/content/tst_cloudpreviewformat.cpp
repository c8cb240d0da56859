// The cloud project preview file and its frame pages: which documents, patterns and pages are
// refused with which text, and what the accepted ones give the player.
#include "cloud/content/CloudPreviewFormat.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace orvane;

namespace {

// The asset id inside framesUrl has the same digits, so the two constants must be changed together
// if the path and the version are to go on matching.
const QString versionId = QStringLiteral("0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");

// The defaults make a record the parser accepts, so a test that alters one member knows which
// member caused a refusal. Lamps built here have both coordinates; a record without x or y has to
// be written out or go through oneLamp.
QJsonObject lamp(const QString& id, double x, double y, const QJsonArray& rgb = {10, 20, 30}, double radius = 2)
{
    return {{"id", id}, {"x", x}, {"y", y}, {"radius", radius}, {"rgb", rgb}};
}

// A schema-1 preview of one lamp "a" with `changes` merged into its record ("<remove>" drops a member).
QByteArray oneLamp(const QJsonObject& changes)
{
    // The base record is valid on its own: passing no changes gives the accepted "one lamp" row.
    QJsonObject record = lamp(QStringLiteral("a"), 1, 2);
    // insert replaces a member of the same name, so a change overrides the base value rather than
    // adding a second one. The marker is compared as a value, which means no row can store the
    // literal text "<remove>" in a member.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (it.value() == QJsonValue(QStringLiteral("<remove>")))
            record.remove(it.key());
        else
            record.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{"preview_schema", 1}, {"lamps", QJsonArray{record}}}).toJson();
}

QByteArray paged(const QString& framesUrl, const QString& version)
{
    return QJsonDocument(QJsonObject{{"preview_schema", 2},
                                     {"frames_url", framesUrl},
                                     {"version_id", version},
                                     {"lamps", QJsonArray{lamp("a", 0, 0)}}})
        .toJson();
}

// Turns a refusal into a comparable value: the text of the runtime_error, or a null string when
// the step returns normally. QCOMPARE treats null and empty strings as equal, so an empty error
// column means "accepted". An exception of another type is not caught here and ends the test as an
// unexpected one.
QString failure(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

const QString framesUrl = QStringLiteral("/api/v1/assets/0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f/frames/");

} // namespace

// Follows a preview from file to frame: reading, parsing, choosing a pattern, then checking and
// decoding its frames and pages. The checks that throw run through failure(), which lets one table
// hold accepted and refused rows side by side. Functions ending in _data fill the rows that Qt
// Test feeds to the function of the same name, and the column names and types there must match its
// QFETCH calls.
class TestCloudPreviewFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void documentsAreCheckedInOrder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("haveClient");
        QTest::addColumn<QString>("error");

        // One text covers the schema number, a missing client, the frames address, the version id
        // and the lamp and pattern counts. A row with this text therefore has to differ from an
        // accepted document in a single point, or it would not show which check refused it.
        const QString unsupported = QStringLiteral("工程预览版本或规模不支持。");
        const QString record = QStringLiteral("灯点坐标、半径或颜色无效。");
        QTest::newRow("one lamp") << oneLamp({}) << false << QString();
        QTest::newRow("not json") << QByteArray("{\"preview_schema\":") << false
                                  << QStringLiteral("工程预览不是有效 JSON 对象。");
        // Valid JSON is not enough: the top level must be an object, and an array gets the same
        // text as a cut-off document.
        QTest::newRow("array") << QByteArray("[1]") << false << QStringLiteral("工程预览不是有效 JSON 对象。");
        QTest::newRow("schema missing") << QJsonDocument(QJsonObject{{"lamps", QJsonArray{lamp("a", 0, 0)}}}).toJson()
                                        << false << unsupported;
        QTest::newRow("schema 3")
            << QJsonDocument(QJsonObject{{"preview_schema", 3}, {"lamps", QJsonArray{lamp("a", 0, 0)}}}).toJson()
            << false << unsupported;
        // Same bytes as the next row. Only haveClient differs, so the refusal comes from the
        // missing client and not from the document.
        QTest::newRow("paged without client") << paged(framesUrl, versionId) << false << unsupported;
        QTest::newRow("paged with client") << paged(framesUrl, versionId) << true << QString();
        QTest::newRow("frames url without final slash")
            << paged(framesUrl.chopped(1), versionId) << true << unsupported;
        // This address does end in a slash, unlike the row before, so it is the path itself that
        // is refused.
        QTest::newRow("frames url elsewhere")
            << paged(QStringLiteral("/api/v1/other/frames/"), versionId) << true << unsupported;
        QTest::newRow("version not a uuid") << paged(framesUrl, QStringLiteral("v1")) << true << unsupported;
        QTest::newRow("no lamps") << QJsonDocument(QJsonObject{{"preview_schema", 1}, {"lamps", QJsonArray()}}).toJson()
                                  << false << unsupported;
        QJsonArray patterns;
        // The loop gives 129 patterns, one above the limit. They carry nothing but a name, and 128
        // of the same kind pass below, so parsing does not look for frames or slots in them; that
        // is left to selectCloudPreviewPattern.
        for (int i = 0; i < 129; ++i)
            patterns.append(QJsonObject{{"name", QString::number(i)}});
        QTest::newRow("129 patterns") << QJsonDocument(QJsonObject{{"preview_schema", 1},
                                                                   {"lamps", QJsonArray{lamp("a", 0, 0)}},
                                                                   {"patterns", patterns}})
                                             .toJson()
                                      << false << unsupported;
        // Dropping one entry leaves 128, the largest accepted count, so the two rows pin both
        // sides of the limit.
        patterns.removeLast();
        QTest::newRow("128 patterns") << QJsonDocument(QJsonObject{{"preview_schema", 1},
                                                                   {"lamps", QJsonArray{lamp("a", 0, 0)}},
                                                                   {"patterns", patterns}})
                                             .toJson()
                                      << false << QString();

        QTest::newRow("lamp not an object")
            << QJsonDocument(QJsonObject{{"preview_schema", 1}, {"lamps", QJsonArray{1}}}).toJson() << false
            << QStringLiteral("灯点记录无效。");
        QTest::newRow("empty id") << oneLamp({{"id", ""}}) << false << record;
        QTest::newRow("two colour entries") << oneLamp({{"rgb", QJsonArray{1, 2}}}) << false << record;
        QTest::newRow("radius 0") << oneLamp({{"radius", 0}}) << false << record;
        // Radius has no default: leaving it out is refused like 0, whereas a missing x is accepted
        // two rows further down.
        QTest::newRow("radius missing") << oneLamp({{"radius", "<remove>"}}) << false << record;
        // A coordinate may be absent but not of the wrong type; "1" is not converted to a number.
        QTest::newRow("x written as text") << oneLamp({{"x", "1"}}) << false << record;
        QTest::newRow("x missing") << oneLamp({{"x", "<remove>"}}) << false << QString();
        // A channel that is no number has its own text, separate from a number that is not whole
        // or lies outside 0 to 255.
        QTest::newRow("red as text") << oneLamp({{"rgb", QJsonArray{"255", 0, 0}}}) << false
                                     << QStringLiteral("灯点颜色无效。");
        QTest::newRow("green not whole") << oneLamp({{"rgb", QJsonArray{255, 128.5, 0}}}) << false
                                         << QStringLiteral("灯点颜色超出范围。");
        // Two channels are wrong here, red by range and green by type. The range text shows that
        // red is checked completely before green is looked at.
        QTest::newRow("red first") << oneLamp({{"rgb", QJsonArray{256, "x", 0}}}) << false
                                   << QStringLiteral("灯点颜色超出范围。");
        QTest::newRow("blue negative") << oneLamp({{"rgb", QJsonArray{0, 0, -1}}}) << false
                                       << QStringLiteral("灯点颜色超出范围。");
    }

    void documentsAreCheckedInOrder()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, haveClient);
        QFETCH(QString, error);
        // The parsed document is dropped; only acceptance or the exact refusal text counts here.
        QCOMPARE(failure([&] { parseCloudPreview(json, haveClient); }), error);
    }

    // Checks that the bounds enclose the whole discs, not just the centres. Lamp a at (10, -5)
    // with radius 2 covers x 8 to 12 and y -7 to -3; lamp b at (0, 0) with radius 1 covers -1 to 1
    // on both axes. Together that is x -1 to 12 and y -7 to 1.
    void lampsKeepTheirPlaceColourAndBounds()
    {
        const QByteArray json =
            QJsonDocument(
                QJsonObject{
                    {"preview_schema", 1},
                    {"lamps", QJsonArray{lamp("a", 10, -5, {1, 2, 3}, 2),
                                         QJsonObject{{"id", "b"}, {"radius", 1}, {"rgb", QJsonArray{255, 0, 0}}}}},
                    {"lamp_ids_by_slot", QJsonArray{"b"}}})
                .toJson();
        const CloudPreviewDocument document = parseCloudPreview(json, false);
        QVERIFY(!document.paged);
        QCOMPARE(document.lamps.size(), std::size_t(2));
        QCOMPARE(document.lamps[0].colour, QColor(1, 2, 3));
        QCOMPARE(document.lamps[1].x, 0.0); // a missing coordinate reads as 0
        QCOMPARE(document.minX, -1.0);
        QCOMPARE(document.maxX, 12.0);
        QCOMPARE(document.minY, -7.0);
        QCOMPARE(document.maxY, 1.0);
        QCOMPARE(document.sharedSlots.size(), 1);
    }

    void filesAboveTheCapAreNotRead()
    {
        // Declared before the file object, so it is destroyed after it: the file is closed by the
        // time the folder and its contents are removed.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("big.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the cap is the smallest size that must be refused.
        QVERIFY(file.resize(CloudPreviewMaxFileBytes + 1)); // sparse: no 128 MiB written
        file.close();
        QCOMPARE(failure([&] { readCloudPreviewFile(path); }),
                 QStringLiteral("无法读取工程预览，或文件超过 128 MiB。"));
        // A missing file and an oversized one share one text, so the caller cannot tell them apart
        // by it.
        QCOMPARE(failure([&] { readCloudPreviewFile(folder.filePath(QStringLiteral("none.json"))); }),
                 QStringLiteral("无法读取工程预览，或文件超过 128 MiB。"));
        // Shrinks the closed file by one byte to exactly the cap, which is still accepted. The
        // content is no JSON, so the missing error also shows that reading does not parse.
        QVERIFY(file.resize(CloudPreviewMaxFileBytes));
        QCOMPARE(failure([&] { readCloudPreviewFile(path); }), QString());
    }

    // Refused rows fill the last three columns with 0, 0 and an empty list as placeholders; the
    // test returns before comparing them.
    void patternsAreCheckedAndMapped_data()
    {
        QTest::addColumn<bool>("paged");
        QTest::addColumn<QJsonObject>("pattern");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("frameCount");
        QTest::addColumn<QList<int>>("slots"); // of lamps a, b, c

        // slots is a macro in Qt unless its keywords are switched off, so this name compiles only
        // in a build that does so; the class uses Q_SLOTS accordingly.
        const QJsonArray slots{"a", "b"};
        const QJsonArray twoFrames{"AAAA", "AAAA"};
        // Without fps the interval is 33 ms, the same as for 30 frames a second (1000 / 30 =
        // 33.3). Lamps a and b get their positions in the list, and c, which is not in it, gets
        // -1.
        QTest::newRow("fps missing") << false
                                     << QJsonObject{{"lamp_ids_by_slot", slots}, {"frames_rgb_base64", twoFrames}}
                                     << QString() << 33 << 2 << QList<int>{0, 1, -1};
        // 1000 / 29.97 is 33.37, which gives 33 whole milliseconds. Leaving out the frames is no
        // error; the count is then 0.
        QTest::newRow("fps 29.97") << false << QJsonObject{{"lamp_ids_by_slot", slots}, {"fps", 29.97}} << QString()
                                   << 33 << 0 << QList<int>{0, 1, -1};
        // 120 is the highest rate shown to pass: 1000 / 120 = 8.33, so 8 ms. An unpaged pattern
        // without its own list leaves all three lamps at -1, although the document has a shared
        // list.
        QTest::newRow("fps 120") << false << QJsonObject{{"fps", 120}} << QString() << 8 << 0 << QList<int>{-1, -1, -1};
        QTest::newRow("fps 0.5") << false << QJsonObject{{"fps", 0.5}} << QStringLiteral("帧率或帧规模无效。") << 0 << 0
                                 << QList<int>{};
        QTest::newRow("fps 121") << false << QJsonObject{{"fps", 121}} << QStringLiteral("帧率或帧规模无效。") << 0 << 0
                                 << QList<int>{};
        QTest::newRow("slot entry a number") << false << QJsonObject{{"lamp_ids_by_slot", QJsonArray{"a", 7}}}
                                             << QStringLiteral("灯点映射无效。") << 0 << 0 << QList<int>{};
        // Lamp a stands at positions 0 and 2 and ends up with 2, so a later entry overwrites an
        // earlier one.
        QTest::newRow("last occurrence wins") << false << QJsonObject{{"lamp_ids_by_slot", QJsonArray{"a", "c", "a"}}}
                                              << QString() << 33 << 0 << QList<int>{2, -1, 1};
        QJsonArray manyFrames;
        // Inline frames have no limit at 10000, and their number alone sets frameCount.
        for (int i = 0; i < 10001; ++i)
            manyFrames.append(QString());
        QTest::newRow("10001 inline frames") << false << QJsonObject{{"frames_rgb_base64", manyFrames}} << QString()
                                             << 33 << 10001 << QList<int>{-1, -1, -1};
        // The pattern's own list names c, yet b gets slot 0: a paged document takes the shared
        // list and ignores the pattern's. The frame count and page size are the highest accepted
        // values, as 100001 and 257 are refused below.
        QTest::newRow("paged uses the shared slots")
            << true
            << QJsonObject{{"lamp_ids_by_slot", QJsonArray{"c"}}, {"frame_count", 100000}, {"frames_per_page", 256}}
            << QString() << 33 << 100000 << QList<int>{-1, 0, -1};
        QTest::newRow("paged frame count missing") << true << QJsonObject{{"frames_per_page", 8}}
                                                   << QStringLiteral("工程帧页索引无效。") << 0 << 0 << QList<int>{};
        QTest::newRow("paged frame count 100001")
            << true << QJsonObject{{"frame_count", 100001}, {"frames_per_page", 8}}
            << QStringLiteral("工程帧页索引无效。") << 0 << 0 << QList<int>{};
        // frames_per_page is left out of this record instead of being written as 0, so the row
        // covers the missing member.
        QTest::newRow("paged page size 0") << true << QJsonObject{{"frame_count", 10}}
                                           << QStringLiteral("工程帧页索引无效。") << 0 << 0 << QList<int>{};
        QTest::newRow("paged page size 257") << true << QJsonObject{{"frame_count", 10}, {"frames_per_page", 257}}
                                             << QStringLiteral("工程帧页索引无效。") << 0 << 0 << QList<int>{};
    }

    void patternsAreCheckedAndMapped()
    {
        QFETCH(bool, paged);
        QFETCH(QJsonObject, pattern);
        QFETCH(QString, error);
        QFETCH(int, intervalMs);
        QFETCH(int, frameCount);
        QFETCH(QList<int>, slots);

        // Built by hand instead of parsed, so only the selection is under test. The shared list
        // holds just b, which tells it apart from the lists in the rows.
        CloudPreviewDocument document;
        document.paged = paged;
        document.patterns = QJsonArray{pattern};
        document.sharedSlots = QJsonArray{"b"};
        for (const char* id : {"a", "b", "c"}) {
            CloudPreviewLamp lamp;
            lamp.id = QString::fromLatin1(id);
            document.lamps.push_back(lamp);
        }
        CloudPreviewPattern selected;
        // The lamps passed last are changed in place: their slot members are read back below to
        // see the mapping.
        QCOMPARE(failure([&] { selected = selectCloudPreviewPattern(document, 0, document.lamps); }), error);
        if (!error.isEmpty())
            return;
        QCOMPARE(selected.intervalMs, intervalMs);
        QCOMPARE(selected.frameCount, frameCount);
        QList<int> given;
        for (const CloudPreviewLamp& lamp : document.lamps)
            given << lamp.slot;
        QCOMPARE(given, slots);
    }

    void framesDecodeFromStandardBase64_data()
    {
        QTest::addColumn<QJsonValue>("frame");
        QTest::addColumn<QByteArray>("bytes");
        // The length is needed because the bytes contain zeros; without it the QByteArray would
        // end after the first byte.
        QTest::newRow("one slot") << QJsonValue("/wAA") << QByteArray("\xff\x00\x00", 3);
        // The underscore stands for the slash in the URL-safe alphabet. A frame that cannot be
        // decoded gives no bytes and no exception, so a caller must check for an empty result.
        QTest::newRow("url alphabet refused") << QJsonValue("_wAA") << QByteArray();
        QTest::newRow("not text") << QJsonValue(5) << QByteArray();
        QTest::newRow("empty") << QJsonValue("") << QByteArray();
    }

    void framesDecodeFromStandardBase64()
    {
        QFETCH(QJsonValue, frame);
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeCloudPreviewFrame(frame), bytes);
    }

    // The query is appended straight after the final slash of the frames address, with the pattern
    // index before the page index.
    void pagePathCarriesVersionPatternAndPage()
    {
        QCOMPARE(cloudFramePagePath(framesUrl, versionId, 2, 7),
                 framesUrl + QStringLiteral("?preview_version=") + versionId + QStringLiteral("&pattern=2&page=7"));
    }

    void pagesAreChecked_data()
    {
        QTest::addColumn<QJsonObject>("page");
        QTest::addColumn<QString>("error");

        const QString format = QStringLiteral("云端帧页格式无效。");
        const QString duration = QStringLiteral("云端帧时长无效。");
        // Takes version, first frame and time as JSON values, so rows can pass fractions or text
        // where whole numbers belong. Strings and durations come out equally long; a mismatch has
        // to be made afterwards.
        const auto page = [](const QJsonValue& version, const QJsonValue& first, int frames, const QJsonValue& time) {
            QJsonArray strings;
            QJsonArray durations;
            for (int i = 0; i < frames; ++i) {
                strings.append(QStringLiteral("AAAA"));
                durations.append(time);
            }
            return QJsonObject{{"version_id", version},
                               {"first_frame", first},
                               {"frames_rgb_base64", strings},
                               {"durations_ms", durations}};
        };
        // Pages of 8 frames of a pattern of 20 frames.
        QTest::newRow("full page") << page(versionId, 8, 8, 40) << QString();
        // The last page may be short: it starts at 16 and holds 4 frames, which reaches exactly
        // 20. 60000 ms is the longest accepted duration.
        QTest::newRow("last page") << page(versionId, 16, 4, 60000) << QString();
        QTest::newRow("other version") << page(QStringLiteral("other"), 0, 8, 40) << format;
        // 10 is inside the pattern but no page of 8 starts there; starts are 0, 8 and 16.
        QTest::newRow("first frame not a multiple") << page(versionId, 10, 8, 40) << format;
        // -8 is a multiple of 8, so this row needs the check for negative values.
        QTest::newRow("first frame negative") << page(versionId, -8, 8, 40) << format;
        QTest::newRow("first frame fractional") << page(versionId, 8.5, 1, 40) << format;
        QTest::newRow("too many frames") << page(versionId, 0, 9, 40) << format;
        // Five frames fit a page of 8, but 16 + 5 = 21 goes past the pattern's 20 frames.
        QTest::newRow("beyond the frame count") << page(versionId, 16, 5, 40) << format;
        QTest::newRow("no frames") << page(versionId, 0, 0, 40) << format;
        QJsonObject shortDurations = page(versionId, 0, 2, 40);
        // Replaces the two durations with one, leaving a frame without a time. This counts as a
        // format error, not as a wrong duration.
        shortDurations.insert("durations_ms", QJsonArray{40});
        QTest::newRow("durations short") << shortDurations << format;
        QTest::newRow("duration 0") << page(versionId, 0, 2, 0) << duration;
        QTest::newRow("duration 60001") << page(versionId, 0, 2, 60001) << duration;
        QTest::newRow("duration as text") << page(versionId, 0, 2, "40") << duration;
    }

    void pagesAreChecked()
    {
        QFETCH(QJsonObject, page);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { checkCloudFramePage(page, versionId, 8, 20); }), error);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// it; otherwise the meta-object would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestCloudPreviewFormat)
#include "tst_cloudpreviewformat.moc"
