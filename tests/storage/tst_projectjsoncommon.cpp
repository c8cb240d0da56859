// Shared project JSON sub-objects: colours, Bezier paths and design layers with embedded images.
#include "storage/ProjectJsonCommon.h"
#include "support/ImageBytes.h"

#include <QJsonArray>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace orvane;
using orvane::testing::encodedImage;

// Lets Color travel through QVariant, which is how QtTest stores table columns; the macro
// specialises a Qt template, so it stays outside every namespace.
Q_DECLARE_METATYPE(orvane::Color)

namespace {

// Builds a reference layer whose members agree only if the caller passes the picture's real size
// and format. The refusal rows later overwrite single members of such a layer.
QJsonObject referenceLayer(const QByteArray& bytes, const QString& format, int width, int height)
{
    return QJsonObject{
        {"Id", "ref"},
        {"Name", "底图"},
        {"Kind", "reference"},
        {"ImageFormat", format},
        {"ImageData", QString::fromLatin1(bytes.toBase64())},
        {"PixelWidth", width},
        {"PixelHeight", height},
    };
}

QJsonObject layerSet(const QJsonArray& layers)
{
    return QJsonObject{{"Version", 1}, {"Layers", layers}};
}

// Leaves out the visibility and lock members, so tests that read this layer back see the reader's
// defaults. Pass an id when several layers go into one set.
QJsonObject lampLayer(const QString& id = QStringLiteral("lamps-a"))
{
    return QJsonObject{{"Id", id}, {"Name", "L"}, {"Kind", "lamps"}};
}

// Both handles sit on the point itself, so the coordinates stay plain and a test can break one
// member at a time.
QJsonObject node(double x, double y)
{
    return QJsonObject{{"X", x}, {"Y", y}, {"InX", x}, {"InY", y}, {"OutX", x}, {"OutY", y}, {"Kind", 0}};
}

// Every member except the nodes holds an acceptable value; a refusal therefore comes from the
// nodes passed in or from what a test changes afterwards.
QJsonObject bezier(const QJsonArray& nodes)
{
    return QJsonObject{{"Version", 1}, {"Closed", false},     {"LampRadius", 2},
                       {"EdgeGap", 1}, {"FixedLampCount", 0}, {"Nodes", nodes}};
}

QJsonArray nodes(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(node(i, i));
    return array;
}

// Returns the message of a std::invalid_argument, or a null string if nothing was thrown. Each
// expected message is non-empty, so a reader that wrongly accepts its input fails the comparison.
// Other exception types are not caught here and fail the test in QtTest.
QString errorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::invalid_argument& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// QtTest pairs each function with its _data twin by name and runs it once per row, so renaming one
// means renaming both.
class TestProjectJsonCommon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is read with the fallback {1, 2, 3, 4, 5}. In the first row red 300 clamps to 255,
    // green -5 to 0 and blue 12.9 truncates to 12, while the absent alpha and white keep 4 and 5.
    void colorFromJsonValues_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<Color>("expected");
        QTest::newRow("clamped and truncated")
            << QJsonValue(QJsonObject{{"red", 300}, {"green", -5}, {"blue", 12.9}}) << Color{255, 0, 12, 4, 5};
        // 3e10 does not fit 32 bits, so the channel counts as unreadable and keeps 1 instead of
        // clamping to 255.
        QTest::newRow("beyond 32 bits keeps fallback")
            << QJsonValue(QJsonObject{{"red", 3e10}}) << Color{1, 2, 3, 4, 5};
        QTest::newRow("text channel keeps fallback") << QJsonValue(QJsonObject{{"white", "9"}}) << Color{1, 2, 3, 4, 5};
        // 4294901760 is 0xFFFF0000, read as alpha, red, green, blue from the top byte down. White
        // has no place in the number and becomes 0, not the fallback's 5.
        QTest::newRow("argb number") << QJsonValue(4294901760.0) << Color{255, 0, 0, 255, 0};
        // Goes through double because the value exceeds a signed 32-bit int. Four different bytes
        // show a swapped channel.
        QTest::newRow("argb mixed") << QJsonValue(double(0x80102030u)) << Color{0x10, 0x20, 0x30, 0x80, 0};
        // Whole numbers clamp where single channels may fall back: -7 gives all zeros, and 1e20 in
        // the next row gives 0xFFFFFFFF.
        QTest::newRow("negative number") << QJsonValue(-7) << Color{0, 0, 0, 0, 0};
        QTest::newRow("huge number") << QJsonValue(1e20) << Color{255, 255, 255, 255, 0};
        QTest::newRow("string") << QJsonValue("red") << Color{1, 2, 3, 4, 5};
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << Color{1, 2, 3, 4, 5};
    }
    void colorFromJsonValues()
    {
        QFETCH(QJsonValue, value);
        QFETCH(Color, expected);
        QCOMPARE(colorFromJson(value, Color{1, 2, 3, 4, 5}), expected);
    }

    void colorRoundTrip()
    {
        const Color color{9, 8, 7, 6, 5};
        const QJsonObject object = colorToJson(color);
        // Comparing whole objects also catches an extra or missing key. The parentheses keep the
        // commas in the braces from splitting the macro's arguments.
        QCOMPARE(object, (QJsonObject{{"red", 9}, {"green", 8}, {"blue", 7}, {"alpha", 6}, {"white", 5}}));
        QCOMPARE(colorFromJson(object, Color{}), color);
    }

    // Starts from a valid two-node path and breaks one thing per row, so that each message can be
    // tied to a single check.
    void bezierRefusals_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("error");
        QJsonObject version2 = bezier(nodes(2));
        version2.insert("Version", 2);
        QJsonObject nodesObject = bezier(nodes(2));
        nodesObject.insert("Nodes", QJsonObject{});
        QJsonArray missingY = nodes(2);
        // toObject() returns a copy, so the changed node has to be put back with replace().
        QJsonObject noY = missingY.at(1).toObject();
        noY.remove("Y");
        missingY.replace(1, noY);
        QJsonArray badKind = nodes(2);
        QJsonObject kind2 = badKind.at(0).toObject();
        kind2.insert("Kind", 2);
        badKind.replace(0, kind2);
        QJsonObject noRadius = bezier(nodes(2));
        noRadius.remove("LampRadius");

        QTest::newRow("version 2") << QJsonValue(version2) << "不支持的贝塞尔路径版本或节点数据。";
        QTest::newRow("nodes object") << QJsonValue(nodesObject) << "不支持的贝塞尔路径版本或节点数据。";
        QTest::newRow("array value") << QJsonValue(QJsonArray{}) << "不支持的贝塞尔路径版本或节点数据。";
        // One node and 2049 nodes lie just outside the accepted 2 to 2048.
        QTest::newRow("one node") << QJsonValue(bezier(nodes(1))) << "连续贝塞尔须包含2到2048个节点。";
        QTest::newRow("2049 nodes") << QJsonValue(bezier(nodes(2049))) << "连续贝塞尔须包含2到2048个节点。";
        // A missing coordinate gets the same error as one out of range; it does not default to 0.
        QTest::newRow("node without Y") << QJsonValue(bezier(missingY)) << "贝塞尔控制点坐标超出允许范围。";
        QTest::newRow("node kind 2") << QJsonValue(bezier(badKind)) << "无效的贝塞尔节点类型。";
        QTest::newRow("no lamp radius") << QJsonValue(noRadius) << "贝塞尔灯半径、间距或保持灯数超出范围。";
    }
    void bezierRefusals()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { bezierPathFromJson(value); }), error);
    }

    void bezierRoundTrip()
    {
        // Null and undefined mean that there is no path and raise no error, unlike the array value
        // refused above. Writing an empty optional gives null, which closes the circle.
        QVERIFY(!bezierPathFromJson(QJsonValue(QJsonValue::Null)).has_value());
        QVERIFY(!bezierPathFromJson(QJsonValue(QJsonValue::Undefined)).has_value());
        QVERIFY(bezierPathToJson(std::nullopt).isNull());

        BezierPath path;
        path.closed = true;
        path.lampRadius = 1.5;
        path.edgeGap = 0.25;
        path.fixedLampCount = 12;
        // The second node holds seven different values, so a field mixed up on only one side,
        // writing or reading, breaks the comparison. Kinds 0 and 1 both occur.
        path.nodes = {BezierNode{0, 1, -1, 1, 1, 1, 1}, BezierNode{10, 20, 9, 19, 11, 21, 0},
                      BezierNode{5, -5, 5, -5, 5, -5, 1}};
        const QJsonValue written = bezierPathToJson(path);
        QCOMPARE(written.toObject().value("Version").toInt(), 2 - 1);
        // QCOMPARE wants the same type on both sides, hence the explicit optional.
        QCOMPARE(bezierPathFromJson(written), std::optional<BezierPath>(path));

        // A negative lamp count reads as 0; a missing gap reads as -1 and is refused.
        QJsonObject object = written.toObject();
        object.insert("FixedLampCount", -4);
        QCOMPARE(bezierPathFromJson(object)->fixedLampCount, std::uint64_t(0));
        // The object still carries the lamp count -4, which was just accepted, so the refusal
        // comes from the gap alone.
        object.remove("EdgeGap");
        QCOMPARE(errorOf([&] { bezierPathFromJson(object); }),
                 QStringLiteral("贝塞尔灯半径、间距或保持灯数超出范围。"));
    }

    void designLayerRefusals_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("error");
        const QByteArray png = encodedImage(4, 3, "png", Qt::darkCyan);
        const QString base64 = QString::fromLatin1(png.toBase64());
        // Overrides members of a valid 4x3 PNG layer placed after a lamp layer. insert() replaces
        // existing keys, so every member not listed stays correct.
        auto withImage = [&](std::initializer_list<std::pair<QString, QJsonValue>> members) {
            QJsonObject layer = referenceLayer(png, ".png", 4, 3);
            for (const auto& [key, value] : members)
                layer.insert(key, value);
            return QJsonValue(layerSet(QJsonArray{lampLayer(), layer}));
        };
        // The ids differ, so the row is refused for its count and not for repeated ids.
        QJsonArray tooMany;
        for (int i = 0; i < 257; ++i)
            tooMany.append(lampLayer(QString::number(i)));
        QString unpadded = base64;
        while (unpadded.endsWith('='))
            unpadded.chop(1);
        // Base64 has padding only when the byte count is not a multiple of 3. If the encoded PNG
        // ever came out without it, the unpadded row would test nothing, so this check stops
        // first.
        QVERIFY(unpadded != base64);
        // QByteArray::fromBase64 skips foreign characters by default, so refusing this line break
        // takes a stricter reader.
        QString wrapped = base64;
        wrapped.insert(8, '\n');

        QTest::newRow("array") << QJsonValue(QJsonArray{}) << "设计图层数据无效。";
        QTest::newRow("number") << QJsonValue(1) << "设计图层数据无效。";
        QTest::newRow("version 2") << QJsonValue(QJsonObject{{"Version", 2}, {"Layers", QJsonArray{lampLayer()}}})
                                   << "设计图层版本或列表无效。";
        QTest::newRow("no version") << QJsonValue(QJsonObject{{"Layers", QJsonArray{lampLayer()}}})
                                    << "设计图层版本或列表无效。";
        QTest::newRow("layers object") << QJsonValue(QJsonObject{{"Version", 1}, {"Layers", QJsonObject{}}})
                                       << "设计图层版本或列表无效。";
        // An empty list is an error, whereas an absent or null value yields a default set, as
        // designLayerDefaults shows.
        QTest::newRow("no layers") << QJsonValue(layerSet({})) << "设计图层数量无效。";
        QTest::newRow("257 layers") << QJsonValue(layerSet(tooMany)) << "设计图层数量无效。";
        QTest::newRow("entry not object") << QJsonValue(layerSet({lampLayer(), 3})) << "设计图层条目无效。";
        QTest::newRow("kind capitalised")
            << QJsonValue(layerSet({QJsonObject{{"Id", "x"}, {"Kind", "Lamps"}}})) << "未知设计图层类型。";
        QTest::newRow("kind missing") << QJsonValue(layerSet({QJsonObject{{"Id", "x"}}})) << "未知设计图层类型。";
        QTest::newRow("image empty") << withImage({{"ImageData", ""}}) << "嵌入底图大小无效。";
        QTest::newRow("image missing") << withImage({{"ImageData", QJsonValue::Null}}) << "嵌入底图大小无效。";
        // This length is not a multiple of 4 either, yet the size error is expected: length is
        // checked before the Base64 form.
        QTest::newRow("image too long") << withImage({{"ImageData", QString(44739245, 'A')}}) << "嵌入底图大小无效。";
        QTest::newRow("unpadded") << withImage({{"ImageData", unpadded}}) << "嵌入底图 Base64 数据无效。";
        QTest::newRow("line break") << withImage({{"ImageData", wrapped}}) << "嵌入底图 Base64 数据无效。";
        QTest::newRow("outside alphabet") << withImage({{"ImageData", "ab*d"}}) << "嵌入底图 Base64 数据无效。";
        // Not empty as text, so it passes the size check and is refused as Base64 because no bytes
        // come out.
        QTest::newRow("decodes to nothing") << withImage({{"ImageData", "===="}}) << "嵌入底图 Base64 数据无效。";
        QTest::newRow("width 0") << withImage({{"PixelWidth", 0}}) << "嵌入底图像素尺寸无效。";
        QTest::newRow("no height") << withImage({{"PixelHeight", QJsonValue::Null}}) << "嵌入底图像素尺寸无效。";
        // Only 16385 pixels in total, so the limit on a single side is what refuses it. The
        // recorded size also differs from the real 4x3, which shows that the range check precedes
        // decoding.
        QTest::newRow("16385 wide") << withImage({{"PixelWidth", 16385}, {"PixelHeight", 1}})
                                    << "嵌入底图像素尺寸无效。";
        // Both sides are well below 16385; here the product 8000 x 4001 is too large.
        QTest::newRow("32,008,000 pixels")
            << withImage({{"PixelWidth", 8000}, {"PixelHeight", 4001}}) << "嵌入底图像素尺寸无效。";
        QTest::newRow("size differs") << withImage({{"PixelWidth", 5}}) << "嵌入底图解码失败或尺寸与记录不符。";
        // The bytes are a good PNG, so the declared format has to match the content and is not
        // replaced by detection.
        QTest::newRow("wrong format") << withImage({{"ImageFormat", ".bmp"}}) << "嵌入底图解码失败或尺寸与记录不符。";
        QTest::newRow("no format") << withImage({{"ImageFormat", ""}}) << "嵌入底图解码失败或尺寸与记录不符。";
        QTest::newRow("not an image") << withImage({{"ImageData", QString::fromLatin1(QByteArray("hello").toBase64())}})
                                      << "嵌入底图解码失败或尺寸与记录不符。";
    }
    void designLayerRefusals()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { designLayersFromJson(value); }), error);
    }

    void designLayerDefaults()
    {
        for (const QJsonValue& absent : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
            const LayerSettings settings = designLayersFromJson(absent);
            QCOMPARE(settings.layers.size(), std::size_t(1));
            QCOMPARE(settings.layers[0].id, std::string("lamps-default"));
            QCOMPARE(QString::fromStdString(settings.layers[0].name), QStringLiteral("布灯层 1"));
            QCOMPARE(settings.activeLampLayerId, std::string("lamps-default"));
        }

        const QByteArray jpeg = encodedImage(6, 2, "jpg", Qt::darkCyan);
        // The upper-case .JPEG is expected back as .jpg, so the reader normalises the format name.
        QJsonObject reference = referenceLayer(jpeg, ".JPEG", 6, 2);
        reference.insert("Rotation", -90);
        const LayerSettings settings = designLayersFromJson(layerSet({lampLayer(), reference}));
        // The set names no active layer, so the id stays lamps-default although the only lamp
        // layer here is lamps-a.
        QCOMPARE(settings.activeLampLayerId, std::string("lamps-default"));
        QVERIFY(!settings.showImagesInAnimation);
        const DesignLayer& lamps = settings.layers[0];
        QVERIFY(lamps.visible);
        QVERIFY(!lamps.locked);
        const DesignLayer& image = settings.layers[1];
        QCOMPARE(image.kind, DesignLayer::ReferenceImageKind);
        QVERIFY(image.visible);
        // Reference images start locked while lamp layers start unlocked.
        QVERIFY(image.locked);
        QCOMPARE(image.imageFormat, std::string(".jpg"));
        // The bytes come back exactly as embedded, without being encoded again.
        QCOMPARE(*image.imageData, jpeg);
        // Rotation wraps into 0 up to but not including 360: -90 becomes 270, and 720 further down
        // becomes 0.
        QCOMPARE(image.rotation, 270.0);
        QCOMPARE(image.scale, 1.0);
        QCOMPARE(image.opacity, 0.5);
        QCOMPARE(image.x, 0.0);

        reference.insert("Rotation", 720);
        QCOMPARE(designLayersFromJson(layerSet({reference})).layers[0].rotation, 0.0);
    }

    // Sets members away from their defaults, so a value that is not written or not read shows up
    // as a difference.
    void designLayersRoundTrip()
    {
        LayerSettings settings;
        settings.activeLampLayerId = "lamps-b";
        settings.showImagesInAnimation = true;
        settings.includeImagesInVideo = true;
        DesignLayer second = LayerSettings::defaultLampLayer();
        second.id = "lamps-b";
        second.name = "第二层";
        second.visible = false;
        second.locked = true;
        DesignLayer image;
        image.id = "img";
        image.name = "底图";
        image.kind = DesignLayer::ReferenceImageKind;
        image.locked = false;
        image.imageFormat = ".bmp";
        // Reading back creates a new buffer, so the final equality depends on comparing the bytes,
        // not the shared pointers.
        image.imageData = std::make_shared<const QByteArray>(encodedImage(7, 5, "bmp", Qt::darkCyan));
        image.pixelWidth = 7;
        image.pixelHeight = 5;
        image.x = -12.5;
        image.y = 40;
        image.scale = 2.5;
        // Stays just under 360, so wrapping leaves it unchanged. The fractions used here are exact
        // in binary, which lets the comparison be exact.
        image.rotation = 359.5;
        image.opacity = 0.25;
        // The list copies its elements before the assignment replaces the old ones, so reading
        // layers[0] in the same statement is fine.
        settings.layers = {settings.layers[0], second, image};

        const QJsonObject written = designLayersToJson(settings);
        QVERIFY(!written.value("Layers").toArray().at(0).toObject().contains("ImageData"));
        // Lamp layers carry no image fields; they come back with their defaults.
        QCOMPARE(designLayersFromJson(written), settings);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST_GUILESS_MAIN(TestProjectJsonCommon)
#include "tst_projectjsoncommon.moc"
