// The preview player: inline and paged project previews, image previews, the painted lamps and
// the page requests with their faults, pattern switches and pauses while a page is on its way.
#include "WorkspaceContentRoutes.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/ui/CloudPreviewDialog.h"
#include "i18n/UiLanguage.h"

#include <QComboBox>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Written into the paged preview and checked again as the preview_version of the page request.
// goodPage echoes whichever version it is handed, so its pages match until a test swaps in
// another.
const QString versionId = QStringLiteral("0b6c2f3e-1d2a-4c5b-8e9f-0a1b2c3d4e5f");
const QString framesUrl = QStringLiteral("/api/v1/assets/7d1f0c2a-3b4e-4f5a-9b6c-1d2e3f4a5b6c/frames/");

// The y of 0 and the radius of 10 are fixed, so lamps stand in a row along x. The blue default
// differs from the frame colours used here, which lets a painted pixel tell a lamp's own colour
// from one set by a frame.
QJsonObject lamp(const QString& id, double x, const QJsonArray& rgb = {0, 0, 255})
{
    return {{"id", id}, {"x", x}, {"y", 0}, {"radius", 10}, {"rgb", rgb}};
}

// `frames` frames of one slot, each the colour (i, 0, 0).
QJsonArray inlineFrames(int frames, int slots = 1)
{
    QJsonArray list;
    for (int i = 0; i < frames; ++i) {
        QByteArray bytes;
        // The length is passed because the literal is all zero bytes; a constructor that stops at
        // the first zero would give an empty array. With 0 slots the frame stays empty, which
        // suits patterns that have no slot list.
        for (int s = 0; s < slots; ++s)
            bytes += QByteArray::fromRawData("\0\0\0", 3);
        // An empty frame has no first byte to set. Otherwise the index goes into the red of slot 0
        // alone: frame 2 of one slot is the bytes 2, 0, 0.
        if (!bytes.isEmpty())
            bytes[0] = char(i);
        list.append(QString::fromLatin1(bytes.toBase64()));
    }
    return list;
}

// Lamps a and b lie at x 0 and 100, both blue. An empty pattern list is allowed and gives the
// static lamps case.
QJsonObject schemaOne(const QJsonArray& patterns)
{
    return {{"preview_schema", 1}, {"lamps", QJsonArray{lamp("a", 0), lamp("b", 100)}}, {"patterns", patterns}};
}

// Two patterns of 10 paged frames, 4 a page, over one lamp.
QJsonObject schemaTwo()
{
    // Ten frames at four a page make pages 0 to 2, holding frames 0-3, 4-7 and 8-9. The two
    // patterns are identical, so just the pattern number in a request tells them apart.
    const QJsonObject pattern{{"name", "p"}, {"frame_count", 10}, {"frames_per_page", 4}};
    return {{"preview_schema", 2},
            {"version_id", versionId},
            {"frames_url", framesUrl},
            {"lamps", QJsonArray{lamp("a", 0)}},
            {"lamp_ids_by_slot", QJsonArray{"a"}},
            {"patterns", QJsonArray{pattern, pattern}}};
}

// The page a correct service sends: frame i coloured (i + 40 * pattern, 0, 0), 40 ms each.
LoopbackReply goodPage(int pattern, int page, const QString& version)
{
    QJsonArray frames;
    QJsonArray durations;
    // The bound of 10 shortens the last page: page 2 starts at 8 and stops after 9, giving two
    // frames where the others have four.
    for (int i = page * 4; i < std::min(10, page * 4 + 4); ++i) {
        const char bytes[3] = {char(i + 40 * pattern), 0, 0};
        frames.append(QString::fromLatin1(QByteArray(bytes, 3).toBase64()));
        durations.append(40);
    }
    return LoopbackReply::json(200, QJsonObject{{"version_id", version},
                                                {"first_frame", page * 4},
                                                {"frames_rgb_base64", frames},
                                                {"durations_ms", durations}});
}

// The folder and the files in it go when this object does, so it is declared ahead of the dialog
// that loads from it. A second write under the default name replaces the first.
class PreviewFiles {
public:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("preview.json"))
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The file is flushed and closed as it leaves scope on return, so the caller's dialog
        // reads complete bytes from the path.
        file.write(bytes);
        return path;
    }
    QString write(const QJsonObject& object) { return write(QJsonDocument(object).toJson()); }

private:
    QTemporaryDir m_folder;
};

// Looks the widget up by type and object name, and gives null when nothing matches. The object
// names set by the dialog are therefore part of what these tests depend on.
template<typename T>
T* part(QDialog& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// The info line carries lamp count, position and rate as well as the faults, so most checks read
// it. Tests with a data column called info must write ::info to reach this function.
QString info(QDialog& dialog)
{
    return part<QLabel>(dialog, "CloudPreviewInfo")->text();
}

} // namespace

// Each test builds its own files and dialog and reads the result from the dialog's widgets. Paged
// tests first start the double, hand its client to the dialog and then load; what the service was
// asked is read from the store's framePageLog or the server's request list.
class TestCloudPreviewDialog : public QObject {
    Q_OBJECT

    WorkspaceContentDouble m_double;
    // Both pointers are borrowed from m_double and stay null until startDouble has run.
    LoopbackHttpServer* m_server = nullptr;
    WorkspaceContentStore* m_store = nullptr;

    // The double serving correct pages (`held`: held until released).
    void startDouble(bool held = false)
    {
        m_double.start();
        // Taken after start() and renewed on each call, because cleanup stops the double between
        // tests.
        m_server = m_double.server.get();
        m_store = m_double.store.get();
        // These are set before a dialog has the client, so no page request can be reading them yet
        // and the store's mutex is not taken.
        m_store->framePage = goodPage;
        m_store->holdFramePages = held;
    }

    // The paged preview loaded into `dialog` with its first page request held.
    bool loadWithHeldPage(CloudPreviewDialog& dialog, PreviewFiles& files)
    {
        // The client has to be set before loading, since a paged preview without one is refused.
        // The request reaches the server later, so the result is true just when the load was
        // accepted and exactly one request has come to be held.
        startDouble(true);
        dialog.setCloudClient(m_double.client.get());
        return dialog.loadProjectPreview(files.write(schemaTwo()), nullptr) &&
               QTest::qWaitFor([this] { return m_server->heldRequests().size() == 1; });
    }

private Q_SLOTS:
    // The expected texts are Chinese, so the language is put back before each test.
    void init() { setUiLanguage(false); }
    // Runs after each test, including the ones that fail early and the inline ones that do not
    // start the double.
    void cleanup() { m_double.stop(); }

    void inlineFramesPlayAndLoop()
    {
        PreviewFiles files;
        CloudPreviewDialog dialog;
        QCOMPARE(dialog.size(), QSize(900, 640));
        QCOMPARE(dialog.minimumSize(), QSize(640, 420));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvane 云端预览"));
        QString error;
        // Pattern one leaves out fps and is played at 30, while pattern two brings its own 29.97.
        // Their three and two frames make the position limits differ as well.
        QVERIFY(dialog.loadProjectPreview(files.write(schemaOne({QJsonObject{{"name", "one"},
                                                                             {"lamp_ids_by_slot", QJsonArray{"a"}},
                                                                             {"frames_rgb_base64", inlineFrames(3)}},
                                                                 QJsonObject{{"name", "two"},
                                                                             {"fps", 29.97},
                                                                             {"lamp_ids_by_slot", QJsonArray{"b"}},
                                                                             {"frames_rgb_base64", inlineFrames(2)}}})),
                                          &error));
        QVERIFY(error.isEmpty());
        auto* chooser = part<QComboBox>(dialog, "CloudPreviewPattern");
        auto* play = part<QPushButton>(dialog, "CloudPreviewPlay");
        auto* slider = part<QSlider>(dialog, "CloudPreviewPosition");
        QCOMPARE(chooser->count(), 2);
        QVERIFY(chooser->isEnabled());
        // The second number is the last index and not the count: three frames read 0 / 2, and the
        // slider's maximum is 2 too.
        QCOMPARE(info(dialog), QStringLiteral("2 灯 · 帧 0 / 2 · 30 FPS"));
        QVERIFY(play->isEnabled() && slider->isEnabled());
        QCOMPARE(slider->maximum(), 2);

        // Moving the slider alone must bring up the frame. It also puts the player on the last
        // frame, so the direct advanceFrame call below has to wrap to 0 without waiting for a
        // timer.
        slider->setValue(2);
        QCOMPARE(info(dialog), QStringLiteral("2 灯 · 帧 2 / 2 · 30 FPS"));
        dialog.advanceFrame(); // the preview loops
        QCOMPARE(slider->value(), 0);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(play->text(), QStringLiteral("暂停"));
        // A frame lasts about 33 ms at 30 FPS. Should a poll miss frame 1, the loop of three
        // frames brings it round again.
        QTRY_COMPARE(slider->value(), 1);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(play->text(), QStringLiteral("播放"));

        // The other pattern starts from its own frame 0 with its own rate, and the player remains
        // paused.
        chooser->setCurrentIndex(1);
        QCOMPARE(info(dialog), QStringLiteral("2 灯 · 帧 0 / 1 · 29.97 FPS"));
        QCOMPARE(play->text(), QStringLiteral("播放"));
    }

    void patternsAndFramesSetThePlayer_data()
    {
        QTest::addColumn<QJsonObject>("preview");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<bool>("sliding");

        // Without a slot list a frame of zero bytes has the right length. One frame leaves nothing
        // to play or slide through, so both controls are off.
        QTest::newRow("one frame") << schemaOne({QJsonObject{{"name", "p"}, {"frames_rgb_base64", inlineFrames(1, 0)}}})
                                   << QStringLiteral("2 灯 · 帧 0 / 0 · 30 FPS") << false << false;
        QTest::newRow("static lamps") << schemaOne({}) << QStringLiteral("静态灯位") << false << false;
        // Two slots need 6 bytes a frame and these have 3. The frame count of two is still good,
        // so the slider stays on while playing is off.
        QTest::newRow("frame one slot short")
            << schemaOne(
                   {QJsonObject{{"lamp_ids_by_slot", QJsonArray{"a", "b"}}, {"frames_rgb_base64", inlineFrames(2)}}})
            << QStringLiteral("工程帧长度无效。") << false << true;
        // A refused rate turns off both controls, unlike the short frame above, whose slider still
        // works.
        QTest::newRow("fps 0.5") << schemaOne({QJsonObject{{"fps", 0.5}, {"frames_rgb_base64", inlineFrames(2, 0)}}})
                                 << QStringLiteral("帧率或帧规模无效。") << false << false;
        QTest::newRow("slot entry a number")
            << schemaOne({QJsonObject{{"lamp_ids_by_slot", QJsonArray{1}}, {"frames_rgb_base64", inlineFrames(2)}}})
            << QStringLiteral("灯点映射无效。") << false << false;
    }

    void patternsAndFramesSetThePlayer()
    {
        QFETCH(QJsonObject, preview);
        QFETCH(QString, info);
        QFETCH(bool, playable);
        QFETCH(bool, sliding);
        PreviewFiles files;
        CloudPreviewDialog dialog;
        // The load succeeds even for a pattern that cannot be played; that fault shows up in the
        // info line and not as a failed load.
        QVERIFY(dialog.loadProjectPreview(files.write(preview), nullptr));
        QCOMPARE(::info(dialog), info);
        QCOMPARE(part<QPushButton>(dialog, "CloudPreviewPlay")->isEnabled(), playable);
        QCOMPARE(part<QSlider>(dialog, "CloudPreviewPosition")->isEnabled(), sliding);
        // The chooser depends on there being patterns at all, so it stays enabled when the chosen
        // one is refused.
        QCOMPARE(part<QComboBox>(dialog, "CloudPreviewPattern")->isEnabled(),
                 !preview.value("patterns").toArray().isEmpty());
    }

    void loadFailuresComeBackAsText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("error");
        // The preview itself is well formed. Without a client there is no way to fetch its pages,
        // and the load is turned down with the text for an unsupported version or size.
        QTest::newRow("paged without a client")
            << QJsonDocument(schemaTwo()).toJson() << false << QStringLiteral("工程预览版本或规模不支持。");
        QTest::newRow("not json") << QByteArray("<html>") << false << QStringLiteral("工程预览不是有效 JSON 对象。");
        QTest::newRow("image that is text") << QByteArray("<html>") << true << QStringLiteral("图片预览格式无效。");
    }

    void loadFailuresComeBackAsText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, image);
        QFETCH(QString, error);
        PreviewFiles files;
        CloudPreviewDialog dialog;
        QString given;
        const QString path = files.write(bytes);
        // Both loaders share one contract: false is returned and the reason is left in the string
        // passed in.
        QVERIFY(!(image ? dialog.loadImagePreview(path, &given) : dialog.loadProjectPreview(path, &given)));
        QCOMPARE(given, error);
    }

    void imagesShowTheirSize()
    {
        PreviewFiles files;
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The empty write just supplies a path ending in .json. The image is then saved there as
        // PNG, named explicitly because the suffix gives no image format, so the loader has to go
        // by content.
        const QString path = files.write(QByteArray(), QStringLiteral("preview.json")); // a misleading name
        QVERIFY(image.save(path, "PNG"));
        CloudPreviewDialog dialog;
        QVERIFY(dialog.loadImagePreview(path, nullptr));
        QCOMPARE(info(dialog), QStringLiteral("图片 · 4 × 3"));
        QVERIFY(!part<QComboBox>(dialog, "CloudPreviewPattern")->isEnabled());
        // grab() renders the canvas without the dialog being shown. The centre pixel lies inside
        // the picture wherever its edges fall.
        const QImage painted = part<QWidget>(dialog, "CloudPreviewCanvas")->grab().toImage();
        QCOMPARE(painted.pixelColor(painted.width() / 2, painted.height() / 2), QColor(Qt::green));
    }

    // Lamp a takes the frame's slot colour; lamp b, missing from the slot list, keeps its own.
    void lampsOutsideTheSlotListKeepTheirColour()
    {
        PreviewFiles files;
        CloudPreviewDialog dialog;
        // 200 does not fit a signed char, hence the cast; the byte itself is unchanged in the
        // base64. Both frames are the same, so the check does not depend on which one is shown.
        const char red[3] = {char(200), 0, 0};
        QVERIFY(dialog.loadProjectPreview(
            files.write(schemaOne(
                {QJsonObject{{"lamp_ids_by_slot", QJsonArray{"a"}},
                             {"frames_rgb_base64", QJsonArray{QString::fromLatin1(QByteArray(red, 3).toBase64()),
                                                              QString::fromLatin1(QByteArray(red, 3).toBase64())}}}})),
            nullptr));
        const QImage painted = part<QWidget>(dialog, "CloudPreviewCanvas")->grab().toImage();
        // Bounds -10..110 by -10..10 fitted into the canvas less 40 pixels, centred.
        const double scale = std::min((painted.width() - 40) / 120.0, (painted.height() - 40) / 20.0);
        // The lamps lie 50 units either side of the centre of the bounds. A canvas of 880 by 520,
        // for example, gives min(840 / 120, 480 / 20) = 7, which puts them at x 440 - 350 = 90 and
        // 440 + 350 = 790.
        const int middle = painted.height() / 2;
        QCOMPARE(painted.pixelColor(int(painted.width() / 2 - 50 * scale), middle), QColor(200, 0, 0));
        QCOMPARE(painted.pixelColor(int(painted.width() / 2 + 50 * scale), middle), QColor(0, 0, 255));
        // Five pixels from the top is within the 20 pixel margin, where no lamp reaches and the
        // background must show.
        QCOMPARE(painted.pixelColor(painted.width() / 2, 5), QColor(Qt::black));
    }

    void pagedFramesArriveByPage()
    {
        startDouble();
        PreviewFiles files;
        CloudPreviewDialog dialog;
        dialog.setCloudClient(m_double.client.get());
        QVERIFY(dialog.loadProjectPreview(files.write(schemaTwo()), nullptr));
        QTRY_COMPARE(info(dialog), QStringLiteral("1 灯 · 帧 0 / 9 · 40 ms"));
        // Frame 9 is on page 9 / 4 = 2. Jumping there must skip page 1, which the log below
        // confirms by holding just pages 0 and 2.
        part<QSlider>(dialog, "CloudPreviewPosition")->setValue(9);
        QTRY_COMPARE(info(dialog), QStringLiteral("1 灯 · 帧 9 / 9 · 40 ms"));
        // The store's log is shared with the server side, so it is read under the store's mutex.
        QMutexLocker lock(&m_store->mutex);
        QCOMPARE(m_store->framePageLog, (QList<QPair<int, int>>{{0, 0}, {0, 2}}));
        const LoopbackRequest request = m_server->requests().last();
        QCOMPARE(request.queryItem("preview_version"), versionId);
    }

    void pageFaultsStopThePlayer_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("info");
        QTest::newRow("other version") << 0 << QStringLiteral("云端帧页格式无效。");
        QTest::newRow("first frame not a multiple") << 1 << QStringLiteral("云端帧页格式无效。");
        // Starting at 8 is a proper multiple of 4, but four frames from there reach index 11 and
        // the pattern ends at 9.
        QTest::newRow("beyond the frame count") << 2 << QStringLiteral("云端帧页格式无效。");
        QTest::newRow("duration 0") << 3 << QStringLiteral("云端帧时长无效。");
        QTest::newRow("duration 60001") << 4 << QStringLiteral("云端帧时长无效。");
        QTest::newRow("another page than asked for") << 5 << QStringLiteral("云端帧页格式无效。");
        QTest::newRow("service error") << 6 << QStringLiteral("not found");
    }

    void pageFaultsStopThePlayer()
    {
        QFETCH(int, fault);
        QFETCH(QString, info);
        startDouble();
        // Installed after startDouble, which would otherwise put goodPage back. Each fault changes
        // one thing in a correct page, so the text shown can be traced to that change.
        m_store->framePage = [fault](int pattern, int page, const QString& version) {
            LoopbackReply reply = goodPage(pattern, page, version);
            QJsonObject body = QJsonDocument::fromJson(reply.body).object();
            switch (fault) {
            case 0:
                body.insert("version_id", QStringLiteral("other"));
                break;
            case 1:
                body.insert("first_frame", 2);
                break;
            case 2:
                body.insert("first_frame", 8);
                break;
            case 3:
                body.insert("durations_ms", QJsonArray{0, 40, 40, 40});
                break;
            case 4:
                body.insert("durations_ms", QJsonArray{60001, 40, 40, 40});
                break;
            case 5:
                // This page is sound in itself, with first_frame 4, but page 0 was asked for.
                return goodPage(pattern, page + 1, version);
            default:
                return LoopbackReply::json(404, QJsonObject{{"detail", "not found"}});
            }
            return LoopbackReply::json(200, body);
        };
        PreviewFiles files;
        CloudPreviewDialog dialog;
        dialog.setCloudClient(m_double.client.get());
        QVERIFY(dialog.loadProjectPreview(files.write(schemaTwo()), nullptr));
        QTRY_VERIFY(::info(dialog).contains(info));
        QCOMPARE(part<QPushButton>(dialog, "CloudPreviewPlay")->text(), QStringLiteral("播放"));
        // Waiting keeps the event loop running, so a repeated request after the fault would have
        // time to show up in the count.
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 1); // no request loop
    }

    void patternSwitchDuringAHeldPageAsksForTheNewPattern()
    {
        PreviewFiles files;
        CloudPreviewDialog dialog;
        QVERIFY(loadWithHeldPage(dialog, files));
        QCOMPARE(info(dialog), QStringLiteral("正在读取帧页…"));
        // The page of pattern 0 is still held here, so the dialog has an outdated request under
        // way when the choice changes.
        part<QComboBox>(dialog, "CloudPreviewPattern")->setCurrentIndex(1);
        {
            // The server is live by now, so the flag is changed under the mutex. It is cleared
            // before the release so that the follow-up request is not held too, and the scope lets
            // go of the lock before the held request moves on.
            QMutexLocker lock(&m_store->mutex);
            m_store->holdFramePages = false;
        }
        m_server->releaseStalls();
        QTRY_COMPARE(info(dialog), QStringLiteral("1 灯 · 帧 0 / 9 · 40 ms"));
        QMutexLocker lock(&m_store->mutex);
        // Both patterns give the same info text, so the log is what shows that pattern 1 was
        // really asked for, and once.
        QCOMPARE(m_store->framePageLog, (QList<QPair<int, int>>{{0, 0}, {1, 0}}));
    }

    // The dialog goes while its page request is held: the request is canceled and has ended when the
    // dialog is gone, without waiting for the service, as the client may go right after it; the page
    // that then arrives reaches nothing.
    void deletingTheDialogEndsItsHeldPage()
    {
        PreviewFiles files;
        auto dialog = std::make_unique<CloudPreviewDialog>();
        QVERIFY(loadWithHeldPage(*dialog, files));
        std::atomic<bool> released = false;
        // Frees the request after two seconds whatever happens, so a dialog that waited for the
        // service would fail the check below and not hang the test.
        std::thread releaser([this, &released] {
            QThread::msleep(2000);
            released = true;
            m_server->releaseStalls();
        });
        dialog.reset();
        // Read straight after the dialog is gone: still false means its destruction took less than
        // the two seconds.
        const bool waitedForTheService = released;
        m_double.client.reset();
        // The join comes before the check because a failing QVERIFY returns at once, and
        // destroying a thread that is still joinable ends the program.
        releaser.join();
        QVERIFY(!waitedForTheService);
        // Gives the released reply time to be delivered; it must neither reach the deleted dialog
        // nor lead to another request.
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void pauseDuringAHeldPageStaysPaused()
    {
        PreviewFiles files;
        CloudPreviewDialog dialog;
        QVERIFY(loadWithHeldPage(dialog, files));
        auto* play = part<QPushButton>(dialog, "CloudPreviewPlay");
        // The first click asks to play while no frame is there yet and the second takes that back.
        // The page arriving afterwards may show frame 0 but must not start the player.
        QTest::mouseClick(play, Qt::LeftButton);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(play->text(), QStringLiteral("播放"));
        m_server->releaseStalls();
        QTRY_COMPARE(info(dialog), QStringLiteral("1 灯 · 帧 0 / 9 · 40 ms"));
        QTest::qWait(200); // five frame durations
        QCOMPARE(part<QSlider>(dialog, "CloudPreviewPosition")->value(), 0);
        QCOMPARE(play->text(), QStringLiteral("播放"));
    }
};

// The Q_OBJECT class is defined in this source file, so moc's output has to be included below it
// for the program to link.
ORVANE_TEST_MAIN(TestCloudPreviewDialog)
#include "tst_cloudpreviewdialog.moc"
