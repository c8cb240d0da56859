// The check of project states on the LAN channel: each rule in check order, with its exact text.
#include "lansync/LanProjectState.h"
#include "storage/ProjectDocumentJson.h"

#include <QJsonDocument>
#include <QTest>

using namespace orvane;

namespace {

// rulesInOrder compares these texts character for character, so a change of wording in the
// validator has to be made here too. kVersion is also the text expected for a missing timeline and
// for an unusable effects list.
const QString kStructure = QStringLiteral("局域网工程大小或结构无效。");
const QString kVersion = QStringLiteral("局域网工程版本无效。");
const QString kPinned = QStringLiteral("固定素材版本无效。");
const QString kNotPinned = QStringLiteral("素材不在当前授权基线中。");
const QString kBadPath = QStringLiteral("素材路径无效。");
const QString kAssetId = QStringLiteral("asset-1");

// The accepted starting point for the rows: each refusal row changes something around this project
// or the references, so the change alone explains the refusal.
QJsonObject project()
{
    ProjectDocument document;
    document.replaceWithGrid(2, 2, 10, 3);
    return projectDocumentToJson(document, false);
}

QJsonObject state(const QJsonObject& project)
{
    return {{QStringLiteral("project"), project}};
}

// The object is taken by value, so the caller's copy stays as it was and one base can serve many
// rows. Inserting under a key that exists replaces its value.
QJsonObject withMember(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject withAuthoringVersion(QJsonObject project, int version)
{
    // toObject() returns a copy, so the changed authoring object has to be put back into the
    // project. Without the second insert the new version would be lost.
    QJsonObject authoring = project.value("animationAuthoring").toObject();
    authoring.insert("version", version);
    project.insert("animationAuthoring", authoring);
    return project;
}

QJsonObject asset(const QString& id, const QString& member, const QString& path)
{
    QJsonObject asset{{"id", id},
                      {"name", "clip"},
                      {"path", ""},
                      {"kind", 0},
                      {"width", 16},
                      {"height", 16},
                      {"durationUs", 0},
                      {"sourceBytes", 0},
                      {"sourceModifiedMs", 0},
                      {"hasAudio", false},
                      {"waveform", QJsonArray{}}};
    // With "path" this replaces the empty default; with "url", "sourcePath" or "filePath" the
    // member is added and path stays empty, so that member alone decides the row. An empty member
    // name leaves only the empty path.
    if (!member.isEmpty())
        asset.insert(member, path);
    return asset;
}

QJsonObject withAsset(QJsonObject project, const QJsonObject& asset)
{
    QJsonObject authoring = project.value("animationAuthoring").toObject();
    authoring.insert("assets", QJsonArray{asset});
    project.insert("animationAuthoring", authoring);
    return project;
}

// The authoring id is fixed to kAssetId, which ties the reference to an asset of that id in the
// project; asset_id is a separate identifier and must be a UUID.
QJsonObject reference(const QString& assetId, const QString& component = QStringLiteral("material"))
{
    return {{"asset_id", assetId},
            {"version_id", "6f1c0000-0000-4000-8000-000000000002"},
            {"component", component},
            {"authoring_asset_id", kAssetId}};
}

// The hexadecimal letters matter: on a UUID of digits alone, toUpper() in the upper-case row would
// change nothing.
const QString kAssetUuid = QStringLiteral("5e1c0000-0000-4000-8000-00000000000a");

QJsonValue nestedArrays(int levels)
{
    QJsonArray value;
    // The empty array already is one level, so the loop wraps it levels - 1 times: 3 runs twice
    // and gives [[[]]].
    for (int i = 1; i < levels; ++i)
        value = QJsonArray{value};
    return value;
}

// A state of exactly `bytes` compact bytes, padded through one string member the reader ignores.
QJsonObject stateOfSize(qint64 bytes)
{
    // The empty member goes in before measuring, so its key, quotes and comma are already counted.
    // Each letter then adds exactly one byte, being ASCII that needs no escape: a bare size of 600
    // and a target of 1000 take 400 letters. The target must not be below the bare size.
    QJsonObject padded = withMember(project(), "padding", QString());
    const qint64 bare = QJsonDocument(state(padded)).toJson(QJsonDocument::Compact).size();
    padded.insert("padding", QString(bytes - bare, QLatin1Char('a')));
    return state(padded);
}

} // namespace

// The rules are tested through validateProjectState with whole states, and the limits on values
// and depth also through isSafeJsonTree directly, where the counter can be seen.
class TestLanProjectState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rulesInOrder_data()
    {
        // Column names and types must match the QFETCH lines of rulesInOrder. An empty error means
        // that the state is accepted.
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<QJsonArray>("references");
        QTest::addColumn<QString>("error");

        const QJsonObject base = project();
        const QJsonArray material{reference(kAssetUuid)};
        QTest::newRow("valid") << state(base) << QJsonArray{} << QString();
        // Only the top level is closed to further members; the padding and "deep" rows show that
        // unknown members inside the project pass.
        QTest::newRow("extra top-level member") << withMember(state(base), "extra", 1) << QJsonArray{} << kStructure;
        QTest::newRow("no project") << QJsonObject{{"other", base}} << QJsonArray{} << kStructure;
        QTest::newRow("project not an object") << QJsonObject{{"project", 1}} << QJsonArray{} << kStructure;
        QTest::newRow("exactly the byte limit") << stateOfSize(kLanStateByteLimit) << QJsonArray{} << QString();
        QTest::newRow("one byte over") << stateOfSize(kLanStateByteLimit + 1) << QJsonArray{} << kStructure;
        // The project is level 1 and its member level 2, so 63 arrays put the innermost at level 64.
        QTest::newRow("depth 64") << state(withMember(base, "deep", nestedArrays(63))) << QJsonArray{} << QString();
        QTest::newRow("depth 65") << state(withMember(base, "deep", nestedArrays(64))) << QJsonArray{} << kStructure;
        // The forbidden key sits two objects below the project's own member and holds an empty
        // object, so the key name alone causes the refusal at that depth.
        const QJsonObject parameters{{"parameters", QJsonObject{{"constructor", QJsonObject{}}}}};
        QTest::newRow("nested constructor")
            << state(withMember(base, "effect", parameters)) << QJsonArray{} << kStructure;
        QTest::newRow("__proto__ in an array")
            << state(withMember(base, "list", QJsonArray{QJsonObject{{"__proto__", 1}}})) << QJsonArray{} << kStructure;
        QTest::newRow("prototype") << state(withMember(base, "prototype", 1)) << QJsonArray{} << kStructure;
        QTest::newRow("Constructor passes")
            << state(withMember(base, "effect", QJsonObject{{"parameters", QJsonObject{{"Constructor", 1}}}}))
            << QJsonArray{} << QString();

        QTest::newRow("schema 10 with authoring 2") << state(withAuthoringVersion(base, 2)) << QJsonArray{} << kVersion;
        QTest::newRow("schema 9 with authoring 2")
            << state(withAuthoringVersion(withMember(base, "schemaVersion", 9), 2)) << QJsonArray{} << QString();
        // Only the schema changes here; the authoring version is the base's own. With the two rows
        // above, this shows that the versions are judged as a pair.
        QTest::newRow("schema 9 with authoring 3")
            << state(withMember(base, "schemaVersion", 9)) << QJsonArray{} << kVersion;
        QTest::newRow("schema as text") << state(withMember(base, "schemaVersion", "10")) << QJsonArray{} << kVersion;
        QTest::newRow("schema 10.5") << state(withMember(base, "schemaVersion", 10.5)) << QJsonArray{} << kVersion;
        QTest::newRow("other format") << state(withMember(base, "format", "x")) << QJsonArray{} << kVersion;
        QJsonObject noTimeline = base;
        noTimeline.remove("timeline");
        QTest::newRow("no timeline") << state(noTimeline) << QJsonArray{} << kVersion;
        QTest::newRow("effects not an array")
            << state(withMember(base, "timeline", QJsonObject{{"effects", QJsonObject{}}})) << QJsonArray{} << kVersion;
        // One empty object is enough: the list must have no entries, whatever they contain.
        QTest::newRow("effects not empty")
            << state(withMember(base, "timeline", QJsonObject{{"effects", QJsonArray{QJsonObject{}}}})) << QJsonArray{}
            << kVersion;

        QTest::newRow("upper-case asset id") << state(base) << QJsonArray{reference(kAssetUuid.toUpper())} << QString();
        QTest::newRow("braced asset id") << state(base)
                                         << QJsonArray{reference(QLatin1Char('{') + kAssetUuid + QLatin1Char('}'))}
                                         << QString();
        // The nil UUID is well formed, so this row needs more than a format check to be refused.
        QTest::newRow("nil asset id") << state(base) << QJsonArray{reference("00000000-0000-0000-0000-000000000000")}
                                      << kPinned;
        QTest::newRow("asset id not a UUID") << state(base) << QJsonArray{reference("asset")} << kPinned;
        QJsonObject noVersion = reference(kAssetUuid);
        noVersion.remove("version_id");
        QTest::newRow("no version id") << state(base) << QJsonArray{noVersion} << kPinned;
        QTest::newRow("reference not an object") << state(base) << QJsonArray{1} << kPinned;

        // The asset carries the id that the material reference names, so in rows given that
        // reference only the member and its path can decide.
        const auto withPath = [&](const QString& member, const QString& path) {
            return state(withAsset(base, asset(kAssetId, member, path)));
        };
        QTest::newRow("pinned media path") << withPath("path", "media/clips/b.png") << material << QString();
        // The reference names the right asset but a different component, and only "material" pins
        // it.
        QTest::newRow("no material reference")
            << withPath("path", "media/b.png") << QJsonArray{reference(kAssetUuid, "audio")} << kNotPinned;
        QTest::newRow("other asset id") << state(withAsset(base, asset("asset-2", "path", "media/b.png"))) << material
                                        << kNotPinned;
        QTest::newRow("Media/") << withPath("path", "Media/b.png") << material << kNotPinned;
        // This path and the backslash one start with media/ and are still refused as not pinned;
        // the bad-path text is left to faulty parts between slashes.
        QTest::newRow("colon") << withPath("path", "media/c:/b.png") << material << kNotPinned;
        QTest::newRow("backslash") << withPath("path", "media/a\\b.png") << material << kNotPinned;
        QTest::newRow("url member outside media") << withPath("url", "https://x/b.png") << material << kNotPinned;
        QTest::newRow("sourcePath member") << withPath("sourcePath", "/etc/passwd") << material << kNotPinned;
        QTest::newRow("dot-dot") << withPath("path", "media/a/../b.png") << material << kBadPath;
        // Split at its slashes this gives "media", "" and "b.png"; the empty middle part is
        // refused. A trailing slash leaves such a part at the end.
        QTest::newRow("empty part") << withPath("path", "media//b.png") << material << kBadPath;
        QTest::newRow("trailing slash") << withPath("path", "media/b.png/") << material << kBadPath;
        QTest::newRow("dot") << withPath("filePath", "media/./b.png") << material << kBadPath;
    }

    void rulesInOrder()
    {
        QFETCH(QJsonObject, state);
        QFETCH(QJsonArray, references);
        QFETCH(QString, error);
        const QJsonObject before = state;
        // The marker shows that success leaves the caller's text alone; an empty start would not
        // reveal a validator that clears it.
        QString text = QStringLiteral("untouched");
        QCOMPARE(validateProjectState(state, references, &text), error.isEmpty());
        QCOMPARE(text, error.isEmpty() ? QStringLiteral("untouched") : error);
        QCOMPARE(state, before);
        // The error pointer is optional, and leaving it out must not change the verdict.
        QCOMPARE(validateProjectState(state, references, nullptr), error.isEmpty());
    }

    // The reader runs last and its own text is passed on; an asset without path members gets past the
    // pinning rules whatever its id and is left to the reader.
    void readerRefusalPassesItsText_data()
    {
        QTest::addColumn<QJsonObject>("project");
        QTest::newRow("no design layers") << withMember(project(), "designLayers", 1);
        QTest::newRow("asset without path members") << withAsset(project(), asset("not-pinned", QString(), QString()));
    }

    void readerRefusalPassesItsText()
    {
        QFETCH(QJsonObject, project);
        QString text;
        QVERIFY(!validateProjectState(state(project), {}, &text));
        // Without this, two empty texts would satisfy the comparison below.
        QVERIFY(!text.isEmpty());
        // The expected text comes from the reader itself, so this test follows any rewording
        // there.
        QCOMPARE(text, tryProjectDocumentFromJson(project).error);
    }

    void guardCountsEveryValue_data()
    {
        QTest::addColumn<int>("elements");
        QTest::addColumn<bool>("safe");
        // The array itself is one value, each element another.
        QTest::newRow("at the limit") << int(kLanStateValueLimit - 1) << true;
        // As many elements as the limit, plus the array itself, make one value too many.
        QTest::newRow("one over") << int(kLanStateValueLimit) << false;
    }

    void guardCountsEveryValue()
    {
        QFETCH(int, elements);
        QFETCH(bool, safe);
        QJsonArray array;
        for (int i = 0; i < elements; ++i)
            array.append(0);
        // The guard adds to the caller's counter, so each separate check has to start from zero.
        qint64 counter = 0;
        QCOMPARE(isSafeJsonTree(array, 0, counter), safe);
        // Counting may go one past the limit, which is how the excess is noticed, but no further.
        QVERIFY(counter <= kLanStateValueLimit + 1);
    }

    void guardBoundsDepth()
    {
        qint64 counter = 0;
        // The outermost array is level 0 here, so 65 arrays end at level 64 and 66 at level 65.
        // That agrees with the depth rows above, where the project is level 1.
        QVERIFY(isSafeJsonTree(nestedArrays(65), 0, counter));
        counter = 0;
        QVERIFY(!isSafeJsonTree(nestedArrays(66), 0, counter));
        // It stops at the first refusal instead of walking the rest.
        counter = 0;
        QVERIFY(!isSafeJsonTree(QJsonObject{{"a", QJsonObject{{"constructor", 1}}}, {"b", QJsonArray{1, 2, 3}}}, 0,
                                counter));
        // The two are the outer object and the one under "a"; the key is refused before its value
        // is counted. QJsonObject keeps its keys sorted, so "a" comes before "b", whose array and
        // three numbers would have added four.
        QCOMPARE(counter, 2);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanProjectState)
#include "tst_lanprojectstate.moc"
