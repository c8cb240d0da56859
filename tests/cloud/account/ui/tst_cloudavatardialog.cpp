// The avatar crop and the avatar dialog against the loopback double: the crop square's geometry
// under dragging and zoom, its painting, the presets with their pictures, the checks on a chosen
// file, an upright photograph cropped in upright pixels, the multipart upload with its retry after
// a 401, failures and the refusals while a request runs.
#include "cloud/account/ui/AvatarCropWidget.h"
#include "cloud/account/ui/CloudAvatarDialog.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "support/ImageBytes.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ModalDialogs.h"
#include "support/PaintedTexts.h"
#include "support/ScriptedFileDialogs.h"
#include "ChineseTexts.h"

#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QRegularExpression>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// An upload encodes and sends the cropped picture, seconds of work on a loaded machine: the dialog closes
// once it is done.
constexpr int kUploadWaitMs = 60000;

// Both directions use this path: GET lists the presets, POST uploads a picture or a preset code.
// Request counts therefore name the method as well.
const QString kAvatar = QStringLiteral("/api/v1/me/avatar/");
// Shown once a picture has been accepted. chosenFiles() also uses it as the mark of an accepted
// row.
const QString kHint = QStringLiteral("拖动调整位置，使用滑杆缩放，再保存。");
const QString kFormatRefused = QStringLiteral("请选择不超过 1600 万像素的 JPG、PNG 或 WebP。");

// A left-button drag on `widget` from `from` by `by`, with the button held during the move.
void drag(QWidget* widget, QPoint from, QPoint by)
{
    // Press, move and release are delivered to the widget directly, so the end point may lie
    // outside it, and the crop can be checked as soon as the function returns. The move names no
    // changed button and lists the left one as held, which is the state the widget looks at.
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    const QPointF to = from + by;
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + by);
}

// Two halves of one image: red on the left, blue on the right.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, before the image is returned. At a
    // width of 400 columns 0 to 199 are red and 200 to 399 blue.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// The limits are loose enough for JPEG losses and smooth scaling, yet an even mix of the two
// colours is neither reddish nor bluish, so a sample on the boundary fails both checks.
bool reddish(QColor c)
{
    return c.red() > 180 && c.blue() < 90;
}

bool bluish(QColor c)
{
    return c.blue() > 180 && c.red() < 90;
}

// One accepted upload as the server saw it, with the multipart fields by name. `fileName` stays
// empty for a preset, which sends no file.
struct Upload {
    QMap<QString, QByteArray> fields;
    QByteArray fileName;
};

} // namespace

// init() prepares the replies and signs the client in, so a test starts with a working session. It
// then calls open(), picks a preset or a file through choose(), saves, and looks at what the
// upload handler recorded. A finished upload is recognised by the dialog closing, a failed one by
// idle() turning true again. QObject has to stay the first base, because moc requires it.
class TestCloudAvatarDialog : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<CloudAvatarDialog> dialog;
    std::unique_ptr<ScriptedFileDialogsScope> fileDialogs;
    // The server's upload handler and the test functions both use the two members below, so each
    // access on either side takes this lock first.
    QMutex mutex;
    QList<Upload> uploads;    // guarded by `mutex`
    int unauthorisedLeft = 0; // 401 answers still to give, guarded by `mutex`

    // Returns the path even when writing failed; the warning then explains why a later check goes
    // wrong. An existing file of the same name is replaced.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files->filePath(name);
        QFile file(path);
        // A short write counts as a failure too, which matters for the files whose exact length is
        // being tested.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    template<typename T>
    T* named(const QString& name) const
    {
        return childNamed<T>(dialog.get(), name);
    }
    AvatarCropWidget* canvas() const { return named<AvatarCropWidget>(QStringLiteral("AvatarCropCanvas")); }
    // The status label is found as the first one with word wrap. Another wrapping label placed
    // before it would be taken instead; with none at all the result is null.
    QLabel* status() const
    {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->wordWrap())
                return label;
        return nullptr;
    }
    // The zoom slider is disabled together with the panel while a request runs, so its state tells
    // whether the dialog is busy.
    bool idle() const { return named<QSlider>(QStringLiteral("AvatarZoom"))->isEnabled(); }

    // Opens the dialog and waits for its presets request to end.
    void open()
    {
        dialog = std::make_unique<CloudAvatarDialog>(*client, nullptr);
        dialog->show();
        // The dialog is already busy when it appears, as busyRefusals() checks, so this wait
        // cannot end before the presets request has.
        QTRY_VERIFY(idle());
    }

    // Chooses `path` through the scripted file dialog.
    void choose(const QString& path)
    {
        // The answer is queued first because the click opens the file dialog and returns only
        // after the choice has been handled. An empty path stands for a cancelled dialog.
        fileDialogs->dialogs->answers << path;
        named<QPushButton>(QStringLiteral("AvatarChoose"))->click();
    }

    QList<Upload> takeUploads()
    {
        QMutexLocker locker(&mutex);
        // Moves the list out under the lock and leaves an empty one behind, so the caller can read
        // its copy without locking and a later call does not return the same uploads again.
        return std::exchange(uploads, {});
    }

private Q_SLOTS:
    void init()
    {
        setUiLanguage(false);
        files = std::make_unique<QTemporaryDir>();
        fileDialogs = std::make_unique<ScriptedFileDialogsScope>();
        QVERIFY(startServer());
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{"access_token", "access-1"},
                                                {"refresh_token", "refresh-1"},
                                                {"user", QJsonObject{{"id", 42}, {"username", "ada"}}}}));
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, {{"access_token", "access-2"}, {"refresh_token", "refresh-2"}}));
        // Five presets fill one row of three and part of a second. They cover the three cases for
        // a picture: served, asked for but answered with a 404 (sunset), and not asked for
        // (mystery).
        const QJsonArray presets{
            QJsonObject{{"code", "orbit"}, {"label", "轨道"}}, QJsonObject{{"code", "spectrum"}, {"label", "Spectrum"}},
            QJsonObject{{"code", "sunset"}, {"label", "日落"}}, QJsonObject{{"code", "mystery"}, {"label", "神秘"}},
            QJsonObject{{"code", "ocean"}, {"label", "海洋"}}};
        server->route("GET", kAvatar, LoopbackReply::json(200, {{"presets", presets}}));
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                               "<circle cx='20' cy='20' r='18' fill='#36c878'/></svg>";
        QDir(files->path()).mkpath(QStringLiteral("avatars"));
        for (const char* code : {"orbit", "spectrum", "ocean"}) // no sunset: its picture is a 404
            writeFile(QStringLiteral("avatars/%1.svg").arg(QLatin1String(code)), svg);
        server->serveFolder(QStringLiteral("/static/core/avatars"), files->filePath(QStringLiteral("avatars")));
        // Stands in for the upload endpoint. While 401 answers are left it gives those and records
        // nothing, so `uploads` holds accepted requests only. It uses members of this object,
        // hence the lock for its whole run.
        server->handle("POST", kAvatar, [this](const LoopbackRequest& request) {
            QMutexLocker locker(&mutex);
            if (unauthorisedLeft > 0) {
                --unauthorisedLeft;
                return LoopbackReply::json(401, {{"detail", "token expired"}});
            }
            Upload upload;
            for (const LoopbackPart& part : request.parts()) {
                const QByteArray disposition = part.header("Content-Disposition");
                // The 6 is the length of name=" and the value ends at the next quote: form-data;
                // name="avatar"; filename="a.png" gives avatar. The text filename=" contains the
                // same letters, so this relies on the name parameter coming first.
                const qsizetype nameAt = disposition.indexOf("name=\"") + 6;
                const QByteArray name = disposition.mid(nameAt, disposition.indexOf('"', nameAt) - nameAt);
                if (name == "avatar") {
                    // The 10 is the length of filename=" and here the value runs to the last quote
                    // in the header. A quote left inside the file name would therefore be recorded
                    // and not cut the name short.
                    const qsizetype fileAt = disposition.indexOf("filename=\"") + 10;
                    upload.fileName = disposition.mid(fileAt, disposition.lastIndexOf('"') - fileAt);
                    upload.fields.insert(QStringLiteral("avatar"), part.body);
                } else {
                    upload.fields.insert(QString::fromLatin1(name), part.body);
                }
            }
            uploads.append(upload);
            return LoopbackReply::json(200, {{"avatar_url", "/media/avatars/42.png"}});
        });
        // Connected only after the routes are in place, since the login on the next line needs its
        // reply at once.
        connectClient();
        // login() returns its result directly, so the session exists before any dialog is built.
        // The first access token is access-1, which the retry test later expects to see replaced.
        QVERIFY(client->login(QStringLiteral("ada"), QStringLiteral("secret")).ok());
    }

    // Runs after failed tests too. A test that stopped halfway may have left a reply held, so that
    // is released before the dialog and the cloud side go; the server itself may be missing when
    // init() did not get far enough.
    void cleanup()
    {
        if (server)
            server->releaseStalls();
        dialog.reset();
        stopCloud();
        fileDialogs.reset();
        setUiLanguage(false);
    }

    // The crop widget is tested without a dialog or a server. At 340 pixels wide a drag of 34
    // pixels is exactly a tenth, which keeps the expected numbers whole.
    void cropGeometry()
    {
        AvatarCropWidget crop;
        crop.resize(340, 340);
        QCOMPARE(crop.cropRect(), QRectF());
        // The zoom is given in percent and read back as a factor. It can be set without an image,
        // but loading one resets it to 1.
        crop.setZoom(300);
        QCOMPARE(crop.zoom(), 3.0);
        crop.setImage(QImage(4000, 3000, QImage::Format_RGB32));
        QCOMPARE(crop.zoom(), 1.0);
        // The side is the shorter edge, 3000, and the square is centred: (4000 - 3000) / 2 = 500
        // from the left and 0 from the top.
        QCOMPARE(crop.cropRect(), QRectF(500, 0, 3000, 3000));

        // A drag of a tenth of the widget moves the centre by a tenth of the side, against the
        // drag; vertically a full-height square cannot move.
        drag(&crop, {100, 100}, {34, 50});
        // 34 of 340 pixels is a tenth of the side of 3000, so the centre goes from 2000 to 1700.
        // The 50 pixels downward have no effect: half the side is 1500, which is the only height
        // that keeps the square inside.
        QCOMPARE(crop.center(), QPointF(1700, 1500));
        drag(&crop, {300, 100}, {-340, 0}); // one widget width: one side, clamped at the edge
        // The drag asks for 1700 + 3000 = 4700. The centre must stay half a side from the edge, so
        // it stops at 4000 - 1500 = 2500.
        QCOMPARE(crop.center(), QPointF(2500, 1500));
        drag(&crop, {1, 100}, {340, 0});
        // The opposite limit: 2500 - 3000 would be -500, and the centre stops at half a side,
        // 1500.
        QCOMPARE(crop.center(), QPointF(1500, 1500));
        // Without the left button nothing moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 200), QPointF(200, 200), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&crop, &move);
        QCOMPARE(crop.center(), QPointF(1500, 1500));

        // At 500 the side is a fifth of the shorter side; back at 100 the square is pulled inside.
        crop.setZoom(500);
        // Zooming keeps the centre at (1500, 1500). The side is now 3000 / 5 = 600, so the square
        // starts 300 before the centre, at 1200.
        QCOMPARE(crop.cropRect(), QRectF(1200, 1200, 600, 600));
        drag(&crop, {1, 1}, {340, 340});
        // A full widget width now stands for 600 source pixels: 1500 - 600 = 900 on both axes. The
        // smaller square has room to move vertically as well.
        QCOMPARE(crop.center(), QPointF(900, 900));
        drag(&crop, {1, 1}, {3400, 3400});
        // Ten widget widths ask for a shift of 6000, and both axes stop at half a side, 300.
        QCOMPARE(crop.center(), QPointF(300, 300));
        crop.setZoom(100);
        // The side grows back to 3000 and needs a centre at least 1500 from each edge, so 300 is
        // moved to 1500 on both axes.
        QCOMPARE(crop.center(), QPointF(1500, 1500));
        // Values outside 100 to 500 percent are clamped, not refused: 9999 gives a factor of 5 and
        // -3 a factor of 1.
        crop.setZoom(9999);
        QCOMPARE(crop.zoom(), 5.0);
        crop.setZoom(-3);
        QCOMPARE(crop.zoom(), 1.0);
    }

    void cropPainting()
    {
        AvatarCropWidget crop;
        crop.resize(340, 340);
        QCOMPARE(paintedTexts(&crop), QStringList{QStringLiteral("选择图片后，拖动和缩放裁剪")});
        setUiLanguage(true);
        // The same widget paints the other language without being rebuilt, so the text is looked
        // up when painting.
        QCOMPARE(paintedTexts(&crop), QStringList{QStringLiteral("Select an image, then drag and zoom to crop")});
        QCOMPARE(crop.grab().toImage().pixelColor(5, 5), QColor(0x20, 0x26, 0x30));

        // 400 x 300: the centred square shows source x 50..350, so the colours meet at the middle.
        crop.setImage(halves(400, 300));
        // 340 widget pixels show 300 source pixels. Widget x 170 falls on source x 50 + 150 = 200,
        // which is where red turns to blue.
        QImage painted = crop.grab().toImage();
        QVERIFY(paintedTexts(&crop).isEmpty());
        QVERIFY(reddish(painted.pixelColor(60, 60)));
        QVERIFY(bluish(painted.pixelColor(280, 60)));
        // Five pixels to either side of the middle are about source x 196 and 204. The samples
        // therefore catch a crop that is off by more than a few pixels.
        QVERIFY(reddish(painted.pixelColor(165, 60)) && bluish(painted.pixelColor(175, 60)));
        QCOMPARE(painted.pixelColor(1, 170), QColor(0x80, 0xba, 0xda));
        QCOMPARE(painted.pixelColor(338, 170), QColor(0x80, 0xba, 0xda));
        // The thirds grid: white at alpha 140 over the picture.
        const QColor grid = painted.pixelColor(113, 60);
        QVERIFY2(grid.green() > 120 && grid.red() > 200, qPrintable(grid.name()));
        QCOMPARE(painted.pixelColor(60, 113).green(), grid.green());
        // Between the grid lines the picture is not tinted: pure red keeps a green of 0.
        QCOMPARE(painted.pixelColor(60, 60).green(), 0);
    }

    // Checks the preset buttons after loading and then saves the one without a picture. Save
    // starts disabled because it belongs to an own image; clicking a preset uploads at once.
    void presets()
    {
        open();
        QCOMPARE(dialog->objectName(), QStringLiteral("CloudAvatarDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("头像 · 预置 / 自定义"));
        QCOMPARE(canvas()->size(), QSize(340, 340));
        QVERIFY(!named<QPushButton>(QStringLiteral("AvatarSave"))->isEnabled());
        const QStringList codes{"orbit", "spectrum", "sunset", "mystery", "ocean"};
        // The grid has no name, so it is reached through a preset button: the first item in the
        // layout of the button's parent. If the layout is rearranged the cast or the lookup fails
        // here, ahead of the position checks.
        auto* grid = qobject_cast<QGridLayout*>(
            named<QPushButton>("AvatarPreset_orbit")->parentWidget()->layout()->itemAt(0)->layout());
        QVERIFY(grid);
        for (int i = 0; i < codes.size(); ++i) {
            auto* button = named<QPushButton>(QStringLiteral("AvatarPreset_") + codes.at(i));
            int row = -1, column = -1, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(button), &row, &column, &rows, &columns);
            // Three columns filled row by row; the fifth button, index 4, sits in column 1 of row
            // 1.
            QCOMPARE(QPoint(column, row), QPoint(i % 3, i / 3));
            QCOMPARE(button->iconSize(), QSize(40, 40));
            QCOMPARE(button->minimumHeight(), 54);
            const bool pictured = codes.at(i) != "sunset" && codes.at(i) != "mystery";
            // A null icon is expected exactly where `pictured` is false, so the one comparison
            // covers both directions.
            QVERIFY2(button->icon().isNull() != pictured, qPrintable(codes.at(i)));
            if (pictured)
                QVERIFY(!button->icon().pixmap(40, 40).isNull());
        }
        QCOMPARE(named<QPushButton>("AvatarPreset_sunset")->text(), QStringLiteral("日落"));
        QCOMPARE(server->requestCount("GET", "/static/core/avatars/orbit.svg"), 1);
        QCOMPARE(server->requestCount("GET", "/static/core/avatars/sunset.svg"), 1);
        // A known code is asked for once even when its picture turns out to be missing. The
        // unknown code causes no request at all, so the dialog decides this before asking.
        QCOMPARE(server->requestCount("GET", "/static/core/avatars/mystery.svg"), 0);

        // A preset without a picture still uploads its code, and only its code.
        named<QPushButton>("AvatarPreset_mystery")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        const QList<Upload> sent = takeUploads();
        QCOMPARE(sent.size(), 1);
        // The whole map is compared: a preset upload carries no file and no crop values.
        QCOMPARE(sent.at(0).fields, (QMap<QString, QByteArray>{{"preset", "mystery"}}));
        QCOMPARE(client->account().avatarUrl, QStringLiteral("/media/avatars/42.png"));
    }

    // The dialog starts busy; while a request runs nothing ends it and the panel is disabled.
    void busyRefusals()
    {
        LoopbackReply held = LoopbackReply::json(200, {{"presets", QJsonArray()}});
        held.stall = true;
        server->route("GET", kAvatar, held);
        // Built here and not through open(), which would wait for an idle state that the held
        // reply prevents.
        dialog = std::make_unique<CloudAvatarDialog>(*client, nullptr);
        dialog->show();
        QVERIFY(!idle());
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->close());
        dialog->reject();
        // Called directly, since the panel is disabled. The POST count of zero after the release
        // shows that the call was dropped and not kept for later.
        dialog->save(QStringLiteral("orbit")); // dropped
        QTest::qWait(30);
        QVERIFY(dialog->isVisible());
        server->releaseStalls();
        QTRY_VERIFY(idle());
        QCOMPARE(server->requestCount("POST", kAvatar), 0);

        // The same while an upload is held.
        server->clearRoutes();
        LoopbackReply slowUpload = LoopbackReply::json(200, {{"avatar_url", "/media/a.png"}});
        slowUpload.stall = true;
        server->route("POST", kAvatar, slowUpload);
        choose(writeFile(QStringLiteral("a.png"), encodedImage(50, 50, "png")));
        named<QPushButton>(QStringLiteral("AvatarSave"))->click();
        QTRY_COMPARE(server->heldRequests().size(), 1);
        QVERIFY(!idle());
        QVERIFY(!dialog->close());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QTest::qWait(30);
        QVERIFY(dialog->isVisible());
        server->releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    // The first two rows sit on either side of the size limit: 8 x 1024 x 1024 is 8388608 bytes.
    // The rest vary format, content and pixel count. Accepted pictures are all 60 x 40, so one
    // expected size serves every such row.
    void chosenFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // the hint when accepted
        const QByteArray png = encodedImage(60, 40, "png");
        // Zero bytes after the end of a PNG do not stop it from being read, so a small picture can
        // be padded to any file length.
        QTest::newRow("exactly 8 MiB") << "exact.png" << png + QByteArray(8388608 - png.size(), '\0') << kHint;
        QTest::newRow("a byte more") << "over.png" << png + QByteArray(8388609 - png.size(), '\0')
                                     << "头像超过 8 MiB。";
        QTest::newRow("JPEG") << "photo.jpeg" << encodedImage(60, 40, "jpg") << kHint;
        QTest::newRow("WebP") << "photo.webp" << encodedImage(60, 40, "webp") << kHint;
        QTest::newRow("BMP") << "small.bmp" << encodedImage(8, 8, "bmp") << kFormatRefused;
        // The extension is an allowed one and the content is not, so this is refused only if the
        // format is taken from the bytes.
        QTest::newRow("BMP named .png") << "disguised.png" << encodedImage(8, 8, "bmp") << kFormatRefused;
        QTest::newRow("not an image") << "notes.png" << QByteArray("plain words") << kFormatRefused;
        // 4001 x 4000 is 16,004,000 pixels, just over the limit. The header alone states the size,
        // so the row needs no real picture that large.
        QTest::newRow("4001 x 4000") << "wide.png" << headerOnlyPng(4001, 4000) << kFormatRefused;
    }

    void chosenFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        open();
        choose(writeFile(name, bytes));
        QCOMPARE(status()->text(), message);
        const bool accepted = message == kHint;
        QCOMPARE(named<QPushButton>(QStringLiteral("AvatarSave"))->isEnabled(), accepted);
        // It is the first choice in a new dialog, so a refused file leaves the canvas without any
        // image.
        QCOMPARE(canvas()->image().size(), accepted ? QSize(60, 40) : QSize(0, 0));
        const auto& asked = fileDialogs->dialogs->requests;
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).title, QStringLiteral("选择头像"));
        QCOMPARE(asked.at(0).directory, QString());
        QCOMPARE(asked.at(0).filter, QStringLiteral("头像 (*.jpg *.jpeg *.png *.webp)"));
    }

    // A refused file leaves the previous picture, path and crop; a cancelled choice changes nothing.
    void refusedChoiceKeepsThePicture()
    {
        setUiLanguage(true);
        open();
        // Preset labels are the service's own texts.
        QCOMPARE(chineseTexts(dialog.get(), QStringLiteral("AvatarPreset_")), QStringList());
        choose(writeFile(QStringLiteral("first.png"), encodedImage(300, 200, "png")));
        QCOMPARE(status()->text(), QStringLiteral("Drag to position, use the slider to zoom, then save."));
        QCOMPARE(fileDialogs->dialogs->requests.value(0).filter, QStringLiteral("Avatar (*.jpg *.jpeg *.png *.webp)"));
        named<QSlider>(QStringLiteral("AvatarZoom"))->setValue(200);
        // A zoom of 200 halves the side from 200 to 100, and around the centre (150, 100) the
        // square starts at (100, 50). An unusual crop like this would show if a later refusal
        // reset it.
        QCOMPARE(canvas()->cropRect(), QRectF(100, 50, 100, 100));
        choose(writeFile(QStringLiteral("second.bmp"), encodedImage(8, 8, "bmp")));
        QCOMPARE(status()->text(),
                 QStringLiteral("Choose a JPG, PNG or WebP image with no more than 16 million pixels."));
        choose(QString());
        QCOMPARE(canvas()->image().size(), QSize(300, 200));
        QCOMPARE(canvas()->cropRect(), QRectF(100, 50, 100, 100));
        named<QPushButton>(QStringLiteral("AvatarSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        const QList<Upload> sent = takeUploads();
        // Neither the refused file nor the cancelled choice replaced the path, so the upload still
        // names the first picture and its crop size of 100.
        QCOMPARE(sent.value(0).fileName, QByteArray("first.png"));
        QCOMPARE(sent.value(0).fields.value("size"), QByteArray("100.000000"));
    }

    // The full 16,000,000 pixels are accepted; the upload carries the centred crop of a
    // 4000 x 3000 photograph in its pixels, with six decimals.
    void largeImagesAndTheirCrop()
    {
        open();
        choose(writeFile(QStringLiteral("square.png"), encodedImage(4000, 4000, "png")));
        QCOMPARE(canvas()->image().size(), QSize(4000, 4000));
        // Replaces the square picture, and the centre starts anew in the middle of the new one.
        // The quotes in the name are there for the upload header checked below.
        choose(writeFile(QStringLiteral("my \"photo\".jpg"), encodedImage(4000, 3000, "jpg")));
        QCOMPARE(status()->text(), kHint);
        QCOMPARE(canvas()->center(), QPointF(2000, 1500));
        named<QPushButton>(QStringLiteral("AvatarSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        const QList<Upload> sent = takeUploads();
        QCOMPARE(sent.size(), 1);
        // The values are the crop's top left corner and side: x is 2000 - 1500 = 500, y is 1500 -
        // 1500 = 0.
        QCOMPARE(sent.at(0).fields.value("x"), QByteArray("500.000000"));
        QCOMPARE(sent.at(0).fields.value("y"), QByteArray("0.000000"));
        QCOMPARE(sent.at(0).fields.value("size"), QByteArray("3000.000000"));
        // A quote inside the name would end the quoted header value early, so each one is sent as
        // an underscore.
        QCOMPARE(sent.at(0).fileName, QByteArray("my _photo_.jpg"));
        // The part is as long as the file on disk, not the cropped area; the crop travels
        // separately as x, y and size.
        QCOMPARE(sent.at(0).fields.value("avatar").size(), QFileInfo(files->filePath("my \"photo\".jpg")).size());
    }

    // A photograph stored on its side is shown upright and cropped in upright pixels.
    void storedRotation()
    {
        open();
        // Stored 40 x 20, red left; turned a quarter clockwise it stands 20 x 40, red on top.
        choose(writeFile(QStringLiteral("side.jpg"), jpegWithOrientation(halves(40, 20), 6)));
        QCOMPARE(canvas()->image().size(), QSize(20, 40));
        // The side is the shorter edge, 20, and the square is centred on the long edge: (40 - 20)
        // / 2 = 10 from the top.
        QCOMPARE(canvas()->cropRect(), QRectF(0, 10, 20, 20));
        const QImage painted = canvas()->grab().toImage();
        // Each source pixel covers 17 widget pixels. Widget y 60 is about source y 13, above the
        // boundary at 20 and red; y 280 is about 26 and blue. An unturned picture would show red
        // and blue side by side.
        QVERIFY(reddish(painted.pixelColor(60, 60)));
        QVERIFY(bluish(painted.pixelColor(60, 280)));
        named<QPushButton>(QStringLiteral("AvatarSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        const QList<Upload> sent = takeUploads();
        QCOMPARE(sent.value(0).fields.value("x"), QByteArray("0.000000"));
        QCOMPARE(sent.value(0).fields.value("y"), QByteArray("10.000000"));
        QCOMPARE(sent.value(0).fields.value("size"), QByteArray("20.000000"));
    }

    void retryAfterUnauthorised()
    {
        {
            // Locked in its own block so that the lock is gone before the upload, whose handler
            // needs the same mutex.
            QMutexLocker locker(&mutex);
            unauthorisedLeft = 1;
        }
        open();
        named<QPushButton>("AvatarPreset_orbit")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isHidden(), kUploadWaitMs);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // The first POST gets the 401, one refresh follows, and the second POST is accepted. The
        // last request carries access-2, the token from the refresh reply, and the handler
        // recorded just that attempt.
        QCOMPARE(server->requestCount("POST", kAvatar), 2);
        QCOMPARE(server->requestCount("POST", "/api/v1/auth/refresh/"), 1);
        QCOMPARE(server->requests(kAvatar).last().bearer(), QByteArray("access-2"));
        QCOMPARE(takeUploads().value(0).fields.value("preset"), QByteArray("orbit"));
    }

    void failures_data()
    {
        QTest::addColumn<LoopbackReply>("uploadReply");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("message");
        const LoopbackReply ok = LoopbackReply::json(200, {{"avatar_url", "/media/a.png"}});
        QTest::newRow("upload refused") << LoopbackReply::json(400, {{"detail", "<b>图片不合规</b>"}}) << false
                                        << "<b>图片不合规</b>（HTTP 400）";
        // The routed reply would be a success, so the text can only come from the client noticing
        // that nobody is signed in.
        QTest::newRow("signed out") << ok << true << "请先登录。";
    }

    void failures()
    {
        QFETCH(LoopbackReply, uploadReply);
        QFETCH(bool, signedOut);
        QFETCH(QString, message);
        // Takes the place of the recording handler from init() for this path.
        server->route("POST", kAvatar, uploadReply);
        if (signedOut)
            client->logout();
        open();
        choose(writeFile(QStringLiteral("a.png"), encodedImage(50, 50, "png")));
        named<QPushButton>(QStringLiteral("AvatarSave"))->click();
        // A failed upload leaves the dialog open and makes the panel usable again, which is what
        // the wait looks for.
        QTRY_VERIFY(idle());
        QCOMPARE(status()->text(), message);
        QCOMPARE(status()->textFormat(), Qt::PlainText);
        QVERIFY(dialog->isVisible());
        if (signedOut) {
            // A client text follows the interface language.
            setUiLanguage(true);
            QCOMPARE(status()->text(), QStringLiteral("Sign in first."));
        }
    }

    void presetsFailureIsShown()
    {
        server->route("GET", kAvatar, LoopbackReply::json(500, {{"detail", "头像服务维护中"}}));
        open();
        QCOMPARE(status()->text(), QStringLiteral("头像服务维护中（HTTP 500）"));
        // Without a list there are no preset buttons, but the dialog still becomes idle and is not
        // closed by the failure.
        QVERIFY(dialog->findChildren<QPushButton*>(QRegularExpression("^AvatarPreset_")).isEmpty());
        // An own image can still be chosen.
        choose(writeFile(QStringLiteral("a.png"), encodedImage(50, 50, "png")));
        QVERIFY(named<QPushButton>(QStringLiteral("AvatarSave"))->isEnabled());
    }
};

ORVANE_TEST_MAIN(TestCloudAvatarDialog)
#include "tst_cloudavatardialog.moc"
