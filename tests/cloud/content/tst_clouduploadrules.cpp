// Which service file types and boards an upload offers, and the filter, limit and metadata checks
// of the picked file.
#include "cloud/content/CloudUploadRules.h"
#include "i18n/UiLanguage.h"

#include <QTest>

using namespace orvane;

namespace {

// Gives a type that passes the activity check unless told otherwise. The label repeats the kind,
// which is enough to see whether it survives the reduction.
QJsonObject fileType(const QString& kind, const QJsonArray& extensions, bool active = true)
{
    return {{"kind", kind}, {"is_active", active}, {"allowed_extensions", extensions}, {"label", kind}};
}

// A value that is no array gives an empty list, and an entry that is no string gives an empty
// string, so a wrong result shows up as a differing list.
QStringList texts(const QJsonValue& array)
{
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list << value.toString();
    return list;
}

} // namespace

// Goes through an upload in the order a user meets it: the types and boards on offer, the file
// filter and size limit, then the metadata asked for and sent. Types stay JSON objects between
// these steps, so the later tests build small ones with just the members the function under test
// needs.
class TestCloudUploadRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typesAreReducedToTheBuiltInExtensions_data()
    {
        QTest::addColumn<QJsonObject>("type");
        QTest::addColumn<QStringList>("extensions"); // empty: not offered

        QTest::newRow("dots and case") << fileType("video", {".MP4", "MOV"}) << QStringList{"mp4", "mov"};
        // Repeats are found after the dot and the case are removed: mov, mp4, mp4, mov becomes
        // mov, mp4. The first appearance decides the place.
        QTest::newRow("service order, no repeats")
            << fileType("video", {"mov", ".mp4", "MP4", "mov"}) << QStringList{"mov", "mp4"};
        // Only one leading dot is taken off. "..png" becomes ".png", which is no known extension,
        // so the single result comes from the second entry.
        QTest::newRow("one dot only") << fileType("image", {"..png", "png"}) << QStringList{"png"};
        // When no known extension is left, the whole type is dropped instead of being offered with
        // an empty list.
        QTest::newRow("flv only") << fileType("video", {"flv"}) << QStringList{};
        QTest::newRow("audio kind") << fileType("audio", {"mp3"}) << QStringList{};
        QTest::newRow("inactive") << fileType("project", {"vqx"}, false) << QStringList{};
        QJsonObject noState = fileType("project", {"vqx"});
        // A missing is_active counts as inactive; a type has to be marked active to be offered.
        noState.remove("is_active");
        QTest::newRow("activity missing") << noState << QStringList{};
        // hex falls away on its own while the other two stay, so an unknown extension does not
        // cost the type its known ones.
        QTest::newRow("controller") << fileType("controller", {"ZIP", "bin", "hex"}) << QStringList{"zip", "bin"};
    }

    void typesAreReducedToTheBuiltInExtensions()
    {
        QFETCH(QJsonObject, type);
        QFETCH(QStringList, extensions);
        const QList<QJsonObject> usable = usableUploadTypes(QJsonArray{type});
        // One type goes in, so the result holds either that type or nothing. The check below keeps
        // first() from being called on an empty list.
        QCOMPARE(usable.size(), extensions.isEmpty() ? 0 : 1);
        if (!usable.isEmpty()) {
            QCOMPARE(texts(usable.first().value("allowed_extensions")), extensions);
            // The extensions are rewritten, but the label must come through untouched because
            // captions are made from it later.
            QCOMPARE(usable.first().value("label").toString(), type.value("label").toString());
        }
    }

    void boardsNeedAUuidActivityAndTheUploadRight()
    {
        // The name is the first four characters of the id, which lets the test see that name and
        // id come from the same record.
        const auto board = [](const QString& id, bool active, bool upload) {
            return QJsonObject{{"id", id},
                               {"name", id.left(4)},
                               {"is_active", active},
                               {"permissions", QJsonObject{{"upload", upload}}}};
        };
        const QString first = QStringLiteral("11111111-2222-4333-8444-555555555555");
        const QString second = QStringLiteral("AAAAAAAA-2222-4333-8444-555555555555");
        // Four of the six records drop out: an id that is no UUID, an inactive board, one without
        // the upload right, and one with no permissions at all. The last record stays although its
        // letters are upper case, and its id is passed on unchanged.
        const QList<CloudUploadBoard> boards = usableUploadBoards(
            {board(first, true, true), board("7", true, true), board(first, false, true), board(first, true, false),
             QJsonObject{{"id", first}, {"is_active", true}}, board(second, true, true)});
        QCOMPARE(boards.size(), 2);
        QCOMPARE(boards[0].id, first);
        QCOMPARE(boards[0].name, QStringLiteral("1111"));
        QCOMPARE(boards[1].id, second);
    }

    void categoriesNarrowTheFilter_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("filter"); // empty: nothing taken
        // An empty category stands for the whole type, so both extensions are taken in the type's
        // order.
        QTest::newRow("all formats") << QString() << QStringLiteral("视频 (*.mp4 *.mov)");
        QTest::newRow("mp4") << QStringLiteral("mp4") << QStringLiteral("视频 (*.mp4)");
        QTest::newRow("not of the type") << QStringLiteral("flv") << QString();
    }

    void categoriesNarrowTheFilter()
    {
        QFETCH(QString, category);
        QFETCH(QString, filter);
        const QJsonObject type{{"allowed_extensions", QJsonArray{"mp4", "mov"}}};
        const QStringList taken = takenUploadExtensions(type, category);
        // An empty list means that the category does not belong to the type. No filter is built
        // for it, and the row expects an empty string.
        QCOMPARE(taken.isEmpty() ? QString() : uploadFileFilter(QStringLiteral("视频"), taken), filter);
    }

    // A result of 0 stands for "no limit", and a zero, negative or missing member all lead to it.
    void sizeLimitsBelowOneCheckNothing_data()
    {
        QTest::addColumn<QJsonValue>("limit");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("exact") << QJsonValue(1000) << qint64(1000);
        QTest::newRow("zero") << QJsonValue(0) << qint64(0);
        QTest::newRow("negative") << QJsonValue(-1) << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, so the limit has
        // to be carried in 64 bits from the JSON value to the result.
        QTest::newRow("large") << QJsonValue(4294967296.0) << qint64(4294967296);
    }

    void sizeLimitsBelowOneCheckNothing()
    {
        QFETCH(QJsonValue, limit);
        QFETCH(qint64, bytes);
        QJsonObject type;
        // Undefined marks the row without the member; the type then stays empty.
        if (!limit.isUndefined())
            type.insert("effective_max_bytes", limit);
        QCOMPARE(uploadSizeLimit(type), bytes);
    }

    // The suffix is matched regardless of case, as "ZKT" shows. bin and zip are both accepted for
    // controllers, but only bin asks for the controller fields.
    void suffixesDecideTheMetadataPrompt_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("prompt");
        QTest::newRow("vq") << "vq" << int(UploadMetadataPrompt::Fps);
        QTest::newRow("ZKT") << "ZKT" << int(UploadMetadataPrompt::Fps);
        QTest::newRow("bin") << "bin" << int(UploadMetadataPrompt::Controller);
        QTest::newRow("vqx") << "vqx" << int(UploadMetadataPrompt::None);
        QTest::newRow("zip") << "zip" << int(UploadMetadataPrompt::None);
    }

    // A type's caption: service labels the table knows follow the language both ways; other labels
    // are translated only from Chinese into English, so an English service word never turns into
    // an interface caption that merely reads the same in English.
    void typeCaptionsFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");   // as the service sends it; empty for none
        QTest::addColumn<QString>("caption"); // shown
        // Empty means that the caption is fixed text from the service and must not be bound to
        // language switches.
        QTest::addColumn<QString>("source");  // bound to follow language switches; empty for none
        QTest::addColumn<QString>("title");   // of the file picker for the type

        // The service sends an English label, but the table knows it, so the Chinese interface
        // shows the Chinese caption. That caption is also the source in both languages.
        QTest::newRow("table label, Chinese") << false << "video"
                                              << "Videos"
                                              << "视频素材"
                                              << "视频素材"
                                              << "上传视频素材";
        QTest::newRow("table label, English") << true << "video"
                                              << "Videos"
                                              << "Videos"
                                              << "视频素材"
                                              << "Upload Videos";
        // The title puts a space between 上传 and a caption in Latin letters, while Chinese captions
        // follow it directly.
        QTest::newRow("interface word, Chinese") << false << "video"
                                                 << "Video capture"
                                                 << "Video capture"
                                                 << ""
                                                 << "上传 Video capture";
        QTest::newRow("interface word, English") << true << "video"
                                                 << "Video capture"
                                                 << "Video capture"
                                                 << ""
                                                 << "Upload Video capture";
        QTest::newRow("unknown service word, Chinese") << false << "project"
                                                       << "Project"
                                                       << "Project"
                                                       << ""
                                                       << "上传 Project";
        QTest::newRow("unknown service word, English") << true << "project"
                                                       << "Project"
                                                       << "Project"
                                                       << ""
                                                       << "Upload Project";
        QTest::newRow("Chinese label, Chinese") << false << "video"
                                                << "视频"
                                                << "视频"
                                                << ""
                                                << "上传视频";
        // A Chinese label is translated for display, yet its source stays empty: only labels from
        // the table and captions made from the kind have one.
        QTest::newRow("Chinese label, English") << true << "video"
                                                << "视频"
                                                << "Video"
                                                << ""
                                                << "Upload Video";
        // Without a label the caption comes from the kind, here image, and follows the language
        // like a table label.
        QTest::newRow("no label, Chinese") << false << "image"
                                           << ""
                                           << "图片"
                                           << "图片"
                                           << "上传图片";
        QTest::newRow("no label, English") << true << "image"
                                           << ""
                                           << "Images"
                                           << "图片"
                                           << "Upload Images";
    }

    void typeCaptionsFollowTheLanguage()
    {
        QFETCH(bool, english);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(QString, source);
        QFETCH(QString, title);
        // Has to come before the three calls below, whose results depend on the current language.
        setUiLanguage(english);
        QJsonObject type{{"kind", kind}, {"is_active", true}, {"allowed_extensions", QJsonArray{"mp4", "png"}}};
        // An empty label column means that the member is absent, not that it holds an empty
        // string.
        if (!label.isEmpty())
            type.insert(QStringLiteral("label"), label);
        QCOMPARE(uploadTypeCaption(type), caption);
        QCOMPARE(uploadTypeCaptionSource(type), source);
        QCOMPARE(uploadDialogTitle(type), title);
        // The language is global, so it is put back to Chinese for the tests that run afterwards.
        setUiLanguage(false);
    }

    void suffixesDecideTheMetadataPrompt()
    {
        QFETCH(QString, suffix);
        QFETCH(int, prompt);
        QCOMPARE(int(uploadMetadataPrompt(suffix)), prompt);
    }

    void controllerFieldsAreCheckedAsTyped_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("valid");
        QTest::newRow("filled") << QStringList{" K-8000 ", "ws2811", "2"} << true;
        QTest::newRow("120 characters") << QStringList{QString(120, 'm'), "p", "1"} << true;
        QTest::newRow("121 characters") << QStringList{QString(121, 'm'), "p", "1"} << false;
        // 119 letters and two blanks make 121 characters, so the text is refused although trimming
        // would bring it down to 119. The length is measured on the text as typed.
        QTest::newRow("blanks count before trimming") << QStringList{QString(119, 'm') + "  ", "p", "1"} << false;
        // Emptiness, in contrast, is judged without the blanks: three spaces count as an empty
        // field.
        QTest::newRow("blanks only") << QStringList{"K", "   ", "1"} << false;
    }

    void controllerFieldsAreCheckedAsTyped()
    {
        QFETCH(QStringList, values);
        QFETCH(bool, valid);
        QCOMPARE(controllerFieldsValid(values), valid);
    }

    // The values are matched by position: model, profile, then format version. Blanks are removed
    // only here, after controllerFieldsValid has judged the typed text, so callers pass the same
    // list to both.
    void controllerMetadataIsTrimmed()
    {
        QCOMPARE(controllerMetadata({" K-8000 ", "ws2811 ", " 2"}),
                 (QJsonObject{{"controller_model", "K-8000"}, {"profile_id", "ws2811"}, {"format_version", "2"}}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudUploadRules)
#include "tst_clouduploadrules.moc"
