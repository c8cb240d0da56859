// Which pinned version file a workspace download fetches, under which name and with which checks,
// and which previews may go to the system's video player.
#include "cloud/content/CloudDownloadRules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace orvane;

namespace {

// Checks the rules that turn a server's JSON description of an asset or a version into a download
// plan, and the test that recognises video files by their first bytes. Each table row changes one
// detail of an otherwise complete description. outcomeOf() reduces the three possible results, a
// plan, a silent stop or a thrown refusal, to one string that the row can name. When there is a
// plan, its path, size and digest are compared as well, so the fetched file stays tied to one
// version.
const QString assetId = QStringLiteral("7d1f0c2a-3b4e-4f5a-9b6c-1d2e3f4a5b6c");
const QString versionId = QStringLiteral("0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");
// 64 characters, the length of a SHA-256 written in hexadecimal.
const QString digest = QString(64, QLatin1Char('a'));

// A downloadable asset whose current version is `kind`, named `name`, with `changes` merged into it ("<remove>" drops a member).
QJsonObject asset(const QString& kind, const QString& name, const QJsonObject& changes = {})
{
    QJsonObject version{
        {"id", versionId}, {"kind", kind}, {"original_name", name}, {"byte_size", 1234}, {"sha256", digest}};
    // Changes reach only the version object: an existing member is overwritten, a new one added.
    // Rows that need another asset id or other permissions edit the returned asset instead.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (it.value() == QJsonValue(QStringLiteral("<remove>")))
            version.remove(it.key());
        else
            version.insert(it.key(), it.value());
    return {{"id", assetId}, {"permissions", QJsonObject{{"download", true}}}, {"current_version", version}};
}

// What a plan step gives: the file name, "stop" for a silent stop, or the refusal's text; the
// plan itself in `plan`.
QString outcomeOf(const std::function<std::optional<CloudDownloadPlan>()>& step, std::optional<CloudDownloadPlan>& plan)
{
    // On a refusal the assignment does not happen, so `plan` stays empty as the caller passed it.
    // Only runtime_error counts as a refusal; any other exception escapes and fails the test.
    try {
        plan = step();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    // A row must not use "stop" as a real file name, because the two results would look the same.
    return plan ? plan->fileName : QStringLiteral("stop");
}

} // namespace

class TestCloudDownloadRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openingTakesOnlyCompleteVersions_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<bool>("videoPick");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("outcome"); // file name, "stop" or the warning text

        // Expected when the ids, kind and name fit but the size or digest cannot be used. Anything
        // that rules out opening the item itself, such as the trash or a wrong kind, stops
        // silently instead.
        const QString incomplete = QStringLiteral("服务未提供完整的文件版本信息，请刷新后重试。");
        const QString stop = QStringLiteral("stop");
        QTest::newRow("project") << asset("project", "show.vqx") << false << "mine"
                                 << "show.vqx";
        // Only the part after the last slash is kept, so a name from the server cannot choose a
        // folder.
        QTest::newRow("folder part dropped") << asset("project", "a/b/show.vqx") << false << "mine"
                                             << "show.vqx";
        QTest::newRow("upper-case suffix") << asset("project", "SHOW.VQ") << false << "mine"
                                           << "SHOW.VQ";
        // With no usable name the fallback carries a project suffix itself, which is why this row
        // passes while "show.json" below stops.
        QTest::newRow("empty name") << asset("project", "") << false << "mine"
                                    << "Orvane-cloud.vqx";
        QTest::newRow("dot name") << asset("project", ".") << false << "mine"
                                  << "Orvane-cloud.vqx";
        QTest::newRow("video") << asset("video", "clip.mov") << true << "public"
                               << "clip.mov";
        QTest::newRow("video parent name") << asset("video", "..") << true << "public"
                                           << "cloud-video.mp4";
        // Nothing follows the slash in "a/", so it is treated as an empty name.
        QTest::newRow("video empty name") << asset("video", "a/") << true << "public"
                                          << "cloud-video.mp4";
        QTest::newRow("trash") << asset("project", "show.vqx") << false << "trash" << stop;
        QJsonObject noRight = asset("project", "show.vqx");
        // Replaces the whole permissions object, leaving the rest of the asset valid, so the
        // missing right alone causes the stop.
        noRight.insert("permissions", QJsonObject{{"download", false}});
        QTest::newRow("no download right") << noRight << false << "mine" << stop;
        QTest::newRow("json name") << asset("project", "show.json") << false << "mine" << stop;
        // The kind decides, not the name: "show.vqx" fits a project, yet the version is a video.
        QTest::newRow("video in project mode") << asset("video", "show.vqx") << false << "mine" << stop;
        QTest::newRow("project in video mode") << asset("project", "show.vqx") << true << "mine" << stop;
        QJsonObject badAsset = asset("project", "show.vqx");
        badAsset.insert("id", "42");
        QTest::newRow("asset id not a uuid") << badAsset << false << "mine" << stop;
        QTest::newRow("version id not a uuid")
            << asset("project", "show.vqx", {{"id", "v2"}}) << false << "mine" << stop;
        QTest::newRow("no digest") << asset("project", "show.vqx", {{"sha256", "<remove>"}}) << false << "mine"
                                   << incomplete;
        QTest::newRow("size 0") << asset("project", "show.vqx", {{"byte_size", 0}}) << false << "mine" << incomplete;
        // Opening insists on a JSON number, whereas saving accepts a size written as text, as its
        // own "size as text" row shows.
        QTest::newRow("size as text") << asset("project", "show.vqx", {{"byte_size", "1234"}}) << false << "mine"
                                      << incomplete;
        // A size of 12.5 is refused and not rounded.
        QTest::newRow("size fractional") << asset("video", "c.mp4", {{"byte_size", 12.5}}) << true << "mine"
                                         << incomplete;
    }

    void openingTakesOnlyCompleteVersions()
    {
        QFETCH(QJsonObject, item);
        QFETCH(bool, videoPick);
        QFETCH(QString, section);
        QFETCH(QString, outcome);
        std::optional<CloudDownloadPlan> plan;
        QCOMPARE(outcomeOf([&] { return planCloudOpen(item, videoPick, section); }, plan), outcome);
        // Stops and refusals have no plan to look into; their outcome has already been compared.
        if (!plan)
            return;
        // The version id in the query pins the file, so a newer version uploaded meanwhile is not
        // fetched in its place.
        QCOMPARE(plan->path, QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(assetId, versionId));
        QCOMPARE(plan->size, 1234);
        QCOMPARE(plan->sha256, digest);
    }

    void savingNamesAndPinsTheVersion_data()
    {
        QTest::addColumn<QJsonObject>("version");
        QTest::addColumn<bool>("package");
        QTest::addColumn<QString>("outcome"); // suggested name, "stop" or the warning text
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");

        const QString refused = QStringLiteral("服务未提供固定版本的长度或 SHA-256，无法安全下载。");
        const QString original = QStringLiteral("/api/v1/assets/%1/files/original/?version=%2").arg(assetId, versionId);
        const QString archive = QStringLiteral("/api/v1/assets/%1/files/package/?version=%2").arg(assetId, versionId);
        // A complete version of 10 bytes; its name has two dots to show how the package name is
        // formed.
        const QJsonObject base{
            {"id", versionId}, {"original_name", "show.final.vqx"}, {"byte_size", 10}, {"sha256", digest}};
        // Works on a copy, so the rows do not affect each other. Members are replaced as a whole,
        // including "metadata".
        const auto with = [&](const QJsonObject& changes) {
            QJsonObject version = base;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                version.insert(it.key(), it.value());
            return version;
        };
        const QJsonObject packed{{"package_byte_size", "2048"}, {"package_sha256", digest}};
        QTest::newRow("original") << base << false << "show.final.vqx" << original << qint64(10);
        // The text "77" becomes the number 77 in the plan.
        QTest::newRow("size as text") << with({{"byte_size", "77"}}) << false << "show.final.vqx" << original
                                      << qint64(77);
        QTest::newRow("empty name") << with({{"original_name", ""}}) << false << "Orvane-download" << original
                                    << qint64(10);
        // Only the last suffix is exchanged: "show.final.vqx" becomes "show.final.zip". Size and
        // digest come from the metadata, here 2048 given as text, and not from the 10 bytes of the
        // original.
        QTest::newRow("package") << with({{"metadata", packed}}) << true << "show.final.zip" << archive << qint64(2048);
        // The version still has its own digest, but that belongs to the original file and does not
        // stand in for the package's.
        QTest::newRow("package without digest") << with({{"metadata", QJsonObject{{"package_byte_size", 2048}}}})
                                                << true << refused << QString() << qint64(0);
        QTest::newRow("original without size")
            << with({{"byte_size", QJsonValue()}}) << false << refused << QString() << qint64(0);
        QTest::newRow("version id not a uuid") << with({{"id", "3"}}) << false << "stop" << QString() << qint64(0);
    }

    void savingNamesAndPinsTheVersion()
    {
        QFETCH(QJsonObject, version);
        QFETCH(bool, package);
        QFETCH(QString, outcome);
        QFETCH(QString, path);
        QFETCH(qint64, size);
        std::optional<CloudDownloadPlan> plan;
        QCOMPARE(outcomeOf([&] { return planVersionDownload(assetId, version, package); }, plan), outcome);
        if (!plan)
            return;
        QCOMPARE(plan->path, path);
        QCOMPARE(plan->size, size);
        QCOMPARE(plan->sha256, digest);
    }

    void savingRefusesAnAssetIdThatIsNotAUuid()
    {
        // Size and digest are complete, so the asset id alone leads to the empty result. The id
        // becomes part of the request path, where "../x" would point elsewhere. A refusal by
        // exception would fail this test, as nothing catches it here.
        const QJsonObject version{{"id", versionId}, {"byte_size", 10}, {"sha256", digest}};
        QVERIFY(!planVersionDownload(QStringLiteral("../x"), version, false));
    }

    void onlyVideoContainersGoToThePlayer_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("video");
        // The length is passed explicitly because the data contains zero bytes, which would end a
        // plain C string. The literal is split after \x18 since the "f" of "ftyp" is itself a
        // hexadecimal digit and would be read into the escape.
        QTest::newRow("iso base media") << QByteArray("\x00\x00\x00\x18"
                                                      "ftypisom\x00\x00\x02\x00",
                                                      16)
                                        << true;
        QTest::newRow("matroska") << QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81", 8) << true;
        // Contains "ftyp", but at offset 6 instead of 4, so finding the word somewhere is not
        // enough.
        QTest::newRow("html") << QByteArray("<html>ftyp</html>") << false;
        // One byte short: the marker takes up offsets 4 to 7, and 7 bytes end at offset 6.
        QTest::newRow("short") << QByteArray("\x00\x00\x00\x18"
                                             "fty",
                                             7)
                               << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void onlyVideoContainersGoToThePlayer()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, video);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Every row uses the same .mp4 name, so the verdict can come only from the content.
        const QString path = folder.filePath(QStringLiteral("preview.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(head);
        // Closing writes out buffered bytes; before that the check could read an empty file.
        file.close();
        QCOMPARE(looksLikeVideoFile(path), video);
        // A file that cannot be opened counts as no video and raises no error.
        QVERIFY(!looksLikeVideoFile(folder.filePath(QStringLiteral("missing.mp4"))));
    }
};

// JSON, strings and file bytes are enough for these rules, so the test runs without a GUI
// application.
ORVANE_TEST_GUILESS_MAIN(TestCloudDownloadRules)
#include "tst_clouddownloadrules.moc"
