// Animation authoring JSON: round trip, every refusal of the strict reader, versions 1 and 2 with their
// defaults, capture sources and asset paths relative to the project file.
#include "storage/AnimationAuthoringJson.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace orvane;

namespace {

// The text thrown when the reader itself rejects the shape of the data. Data that reads well but
// breaks a rule of validation gives a different text, so comparing messages shows which of the two
// stages refused.
const QString kFault = "Invalid Orvane animation authoring data.";

// Only the values that the tests vary are parameters. The name is derived from the id, and the
// analysis id and the edited flag are the same for every marker.
AnimationMarker marker(const std::string& id, std::int64_t timeUs, AnimationMarkerType type,
                       AnimationMarkerSource source, double strength)
{
    return AnimationMarker{id, "Name " + id, "analysis-7", timeUs, type, source, true, strength};
}

// Every field away from its default where the rules allow it.
AnimationAuthoring fullAuthoring()
{
    // Tests reach into this data by position: assets are 0 video, 1 audio, 2 image, and the layers
    // of the first composition are 0 audio, 1 text, 2 video. Reordering them, or the keys and
    // markers inside them, changes what the paths in the data tables point at.
    AnimationAuthoring data;
    // Several numbers sit exactly on a limit: 1,125,899,906,842,624 is 2^50 source bytes and
    // 4,503,599,627,370,496 is 2^52 for the modified time. The refusal rows use the same numbers
    // plus one. The waveform sample 0.3333333333333333 compares equal after reading only if the
    // text keeps all its digits.
    data.assets = {
        {"video-1",
         "Clip \xE5\x8A\xA8\xE7\x94\xBB",
         "/media/clip.mp4",
         AnimationLayerKind::Video,
         1920,
         1080,
         20'000'000,
         1'125'899'906'842'624,
         4'503'599'627'370'496,
         true,
         {0.0, 0.125, 1.0}},
        {"audio_1",
         "Song",
         "/media/song.wav",
         AnimationLayerKind::Audio,
         1,
         1,
         3'600'000'000,
         0,
         0,
         true,
         {0.3333333333333333}},
        {"image1", "Logo", "relative/logo.png", AnimationLayerKind::Image, 8192, 2048, 0, 5, 7, false, {}},
    };

    AnimationLayer audio;
    audio.id = "layer-audio";
    audio.name = "Song";
    audio.assetId = "audio_1";
    audio.kind = AnimationLayerKind::Audio;
    audio.visible = false;
    audio.locked = true;
    audio.solo = true;
    audio.lockAspect = false;
    audio.audioEnabled = false;
    audio.audioVolume = 0.3;
    // The layer starts at the one hour limit, and its source range ends with its asset: offset
    // 1,000,000 plus duration 3,599,000,000 is 3,600,000,000.
    audio.startUs = 3'600'000'000;
    audio.durationUs = 3'599'000'000;
    audio.sourceOffsetUs = 1'000'000;
    audio.markers = {marker("m1", 0, AnimationMarkerType::Onset, AnimationMarkerSource::Analysis, 0.5),
                     marker("m2", 3'600'000'000, AnimationMarkerType::Section, AnimationMarkerSource::Manual, -1)};
    // 32 beats a bar and a beat unit of 16 are accepted here, while the refusal rows show 33 and
    // 17 rejected.
    audio.beatGrid = BeatGrid{128.5, 10, 20, 3'600'000'000, 32, 16, false, true, "grid-1"};
    audio.excludedOnsets = {0, 5, 3'600'000'000};

    AnimationLayer text;
    text.id = "layer-text";
    text.name = "Title";
    text.kind = AnimationLayerKind::Text;
    text.text = "Hello \xE4\xB8\x96\xE7\x95\x8C";
    text.fontFamily = "Noto Sans";
    text.fontSize = 4'096;
    text.anchorX = 0;
    text.anchorY = 1;
    // All 32 bits are set, giving 4,294,967,295 in JSON, which a reader going through a signed
    // 32-bit integer could not hold.
    text.rgba = 0xFFFFFFFFu;
    // The three keys cover each interpolation used here and both ends of the time range, an hour
    // before and after zero. Unlike a layer's start, a key's time may be negative. The middle
    // value 0.1 has no exact binary form, so it also tests number formatting.
    text.property(AnimationPropertyIndex::X).keys = {{-3'600'000'000, -1'000'000.0, AnimationInterpolation::Linear},
                                                     {0, 0.1, AnimationInterpolation::Smooth},
                                                     {3'600'000'000, 1'000'000.0, AnimationInterpolation::Hold}};
    text.property(AnimationPropertyIndex::Height).value = 0.01;
    text.property(AnimationPropertyIndex::Rotation).value = -123.456789012345;
    text.property(AnimationPropertyIndex::Opacity).keys = {{5, 0.0, AnimationInterpolation::Hold}};

    AnimationLayer video;
    video.id = "layer-video";
    video.name = "Clip";
    video.assetId = "video-1";
    video.kind = AnimationLayerKind::Video;
    // Offset 19,999,000 plus duration 1,000 ends exactly at the 20,000,000 microseconds of the
    // video asset.
    video.durationUs = 1'000;
    video.sourceOffsetUs = 19'999'000;

    AnimationComposition main;
    main.id = "comp-main";
    main.name = "Main";
    // The largest unsigned 64-bit value. A JSON number held as a double is exact only up to 2^53,
    // which is why revisions travel as text.
    main.revision = 18'446'744'073'709'551'615ull;
    main.durationUs = 3'600'000'000;
    main.fps = 27;
    main.layers = {audio, text, video};
    main.markers = {marker("c1", 42, AnimationMarkerType::Marker, AnimationMarkerSource::Manual, 1)};

    // This composition has no layers and leaves its duration and markers at their defaults. The
    // rows that vary revision and fps work on it, away from the boundary values of the first one.
    AnimationComposition second;
    second.id = "comp-2";
    second.name = "Second";
    second.revision = 2;
    second.fps = 60;
    data.compositions = {main, second};
    return data;
}

// Formats the object as JSON text and parses it again, so that tests see what survives in a file
// and not just the values held in memory.
QJsonObject throughText(const QJsonObject& object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

// Sets (or, for an undefined value, removes) the member at a path like "compositions/0/layers/1/kind".
QJsonValue setAt(const QJsonValue& root, QStringList path, const QJsonValue& value)
{
    // The whole path is used up, so the new value takes the place of what stood here.
    if (path.isEmpty())
        return value;
    const QString step = path.takeFirst();
    // An undefined value removes only at the last step. Before that the steps just lead down to
    // the container that holds the member.
    const bool remove = path.isEmpty() && value.isUndefined();
    // Each level changes a copy of its container and returns it, so the root passed in stays as it
    // was. An array index must already exist, whereas an object member may be new, as "extra" is
    // in refusals_data().
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        const int index = step.toInt();
        if (remove)
            array.removeAt(index);
        else
            array[index] = setAt(array[index], path, value);
        return array;
    }
    QJsonObject object = root.toObject();
    if (remove)
        object.remove(step);
    else
        object[step] = setAt(object.value(step), path, value);
    return object;
}

// JSON text of one value; empty text means undefined (member removed).
QJsonValue parseValue(const QString& json)
{
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // The brackets let a bare value such as 8193 or "x" be parsed as a document, here as an array
    // of one element, which is then taken out again.
    const QJsonDocument document = QJsonDocument::fromJson(("[" + json + "]").toUtf8());
    // Without this stop a typing error in a row would yield an undefined value, and the test would
    // remove the member instead of setting it.
    if (!document.isArray())
        qFatal("bad JSON in a test row: %s", qPrintable(json));
    return document.array().at(0);
}

// Gives the message of a std::runtime_error, or an empty string when the call succeeds, so one
// comparison covers both accepted and refused input. An exception of another type is not caught
// and fails the test.
template<typename F>
QString runtimeErrorText(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Builds arrays of a chosen length for the array limit rows.
QJsonArray repeated(const QJsonValue& value, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(value);
    return array;
}

// Hand-written version 1 data: one image, one composition with a rectangle and an image layer.
const char* kVersion1 = R"({
  "version": 1,
  "assets": [{"id": "img", "name": "Picture", "path": "/p/a.png", "kind": 1, "width": 640, "height": 480,
              "durationUs": 0, "sourceBytes": 1000, "sourceModifiedMs": 1600000000000}],
  "compositions": [{
    "id": "c", "name": "Comp", "revision": "3", "durationUs": 5000000, "fps": 30,
    "layers": [
      {"id": "r", "name": "Rect", "assetId": "", "kind": 4, "visible": true, "locked": false, "solo": false,
       "lockAspect": true, "startUs": 0, "durationUs": 1000000, "sourceOffsetUs": 0,
       "properties": [{"value": 1, "keys": [[0, 2, 1], [100, 3, 0]]}, {"value": 2, "keys": []},
                      {"value": 3, "keys": []}, {"value": 4, "keys": []}, {"value": 5, "keys": []},
                      {"value": 0.5, "keys": []}],
       "rgba": 255, "text": "t", "fontFamily": "", "fontSize": 12, "anchorX": 0, "anchorY": 1},
      {"id": "i", "name": "Image", "assetId": "img", "kind": 1, "visible": false, "locked": true, "solo": true,
       "lockAspect": false, "startUs": 10, "durationUs": 2000, "sourceOffsetUs": 0,
       "properties": [{"value": 0, "keys": []}, {"value": 0, "keys": []}, {"value": 1, "keys": []},
                      {"value": 1, "keys": []}, {"value": 0, "keys": []}, {"value": 1, "keys": []}],
       "rgba": 0, "text": "", "fontFamily": "", "fontSize": 1, "anchorX": 0.5, "anchorY": 0.5}
    ]
  }]
})";

// Parses the text anew on each call, so a test can alter its object without affecting the others.
QJsonObject version1()
{
    return QJsonDocument::fromJson(kVersion1).object();
}

} // namespace

// Most tests start from fullAuthoring() or version1(), change one thing in the JSON with setAt(),
// and look at what the reader makes of it. A slot whose name ends in _data fills the table for the
// slot of the same name, which Qt Test then runs once for each row.
class TestAnimationAuthoringJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureIsValid()
    {
        // validate() returns an error text or nothing. The refusal tests depend on this passing:
        // only if the unchanged data is valid can a refusal be put down to the one change a row
        // makes.
        const auto error = fullAuthoring().validate();
        QVERIFY2(!error, error ? error->c_str() : "");
    }

    void roundTrip()
    {
        const AnimationAuthoring data = fullAuthoring();
        const QJsonObject written = animationAuthoringToJson(data);
        // The writer produces version 3 even though the reader also takes versions 1 and 2.
        QCOMPARE(written.value("version").toInt(), 3);
        // The text layer has no beat grid, and that is written as an explicit null. A member left
        // out would be undefined and not null, and the reader refuses that in version 3.
        QVERIFY(written["compositions"][0]["layers"][1]["beatGrid"].isNull());
        QCOMPARE(written["compositions"][0]["revision"].toString(), QString("18446744073709551615"));
        const AnimationAuthoring read = animationAuthoringFromJson(throughText(written));
        // Comparing these layers on their own first narrows down a failure before the whole data
        // is compared.
        QVERIFY(read.compositions[0].layers == data.compositions[0].layers);
        QVERIFY(read == data);
        // Data without assets or compositions is valid too and must come back equal.
        QVERIFY(animationAuthoringFromJson(throughText(animationAuthoringToJson(AnimationAuthoring{}))) ==
                AnimationAuthoring{});
    }

    // Each row makes one change to the written form of fullAuthoring(): the path names the member,
    // the JSON text its new value. The expected message is kFault for the reader, another text for
    // validation after a successful read, and empty when the data must be accepted.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("json"); // empty: member removed
        QTest::addColumn<QString>("expected");

        auto row = [](const char* name, const char* path, const char* json, const QString& expected) {
            QTest::newRow(name) << QString(path) << QString(json) << expected;
        };
        // An empty message means that nothing was thrown.
        const QString ok;

        // The version must be a whole number from 1 to 3. A fraction such as 2.5 is refused and
        // not rounded to a known version.
        row("version 4", "version", "4", kFault);
        row("version 2.5", "version", "2.5", kFault);
        row("version 0", "version", "0", kFault);
        row("version as text", "version", "\"3\"", kFault);
        row("version missing", "version", "", kFault);
        row("assets not an array", "assets", "{}", kFault);
        row("compositions missing", "compositions", "", kFault);

        row("asset not an object", "assets/0", "[]", kFault);
        row("asset kind 2", "assets/2/kind", "2", kFault);
        row("asset kind 7", "assets/2/kind", "7", kFault);
        row("asset kind 1.5", "assets/2/kind", "1.5", kFault);
        row("asset kind -1", "assets/2/kind", "-1", kFault);
        row("asset width 8,193", "assets/2/width", "8193", kFault);
        row("asset height 8,193", "assets/2/height", "8193", kFault);
        // The reader checks only the upper limit of a side, so 0 gets through it and is caught by
        // validation with its own message.
        row("asset width 0 reads, then fails validation", "assets/2/width", "0", "Invalid animation media asset.");
        row("asset height missing", "assets/2/height", "", kFault);
        row("asset id a number", "assets/0/id", "5", kFault);
        row("asset path null", "assets/0/path", "null", kFault);
        row("asset duration negative", "assets/0/durationUs", "-1", kFault);
        // One microsecond more than the 3,600,000,000 that the audio asset of the fixture has.
        row("asset duration over an hour", "assets/0/durationUs", "3600000001", kFault);
        row("asset source bytes above 2^50", "assets/0/sourceBytes", "1125899906842625", kFault);
        row("asset modified time above 2^52", "assets/0/sourceModifiedMs", "4503599627370497", kFault);
        row("asset modified time fractional", "assets/0/sourceModifiedMs", "1.5", kFault);
        row("asset hasAudio missing", "assets/0/hasAudio", "", kFault);
        row("asset hasAudio a number", "assets/0/hasAudio", "1", kFault);
        row("waveform sample text", "assets/0/waveform/1", "\"0.5\"", kFault);
        row("waveform not an array", "assets/0/waveform", "null", kFault);
        // The reader asks only that a sample is a number. Its range is a matter for validation.
        row("waveform sample 2 reads, then fails validation", "assets/0/waveform/1", "2",
            "Invalid audio duration or waveform.");

        row("composition not an object", "compositions/1", "1", kFault);
        // A revision has a single accepted spelling: decimal digits without sign, spaces or
        // leading zero, from 1 to 2^64 - 1. The fixture holds the largest value, and the row with
        // 2^64 checks that overflow is refused and does not wrap to 0.
        row("revision 1", "compositions/1/revision", "\"1\"", ok);
        row("revision 0", "compositions/1/revision", "\"0\"", kFault);
        row("revision 01", "compositions/1/revision", "\"01\"", kFault);
        row("revision +1", "compositions/1/revision", "\"+1\"", kFault);
        row("revision with a leading space", "compositions/1/revision", "\" 1\"", kFault);
        row("revision with a trailing space", "compositions/1/revision", "\"1 \"", kFault);
        row("revision as a number", "compositions/1/revision", "1", kFault);
        row("revision 2^64", "compositions/1/revision", "\"18446744073709551616\"", kFault);
        row("revision missing", "compositions/1/revision", "", kFault);
        // The rate is split between the stages: above 120 the reader refuses it, while 0 is left
        // to validation.
        row("fps 120", "compositions/1/fps", "120", ok);
        row("fps 121", "compositions/1/fps", "121", kFault);
        row("fps 0 reads, then fails validation", "compositions/1/fps", "0",
            "Invalid animation composition duration, FPS, identity or layer count.");
        row("composition markers missing", "compositions/1/markers", "", kFault);
        row("composition markers not an array", "compositions/1/markers", "{}", kFault);
        row("layers not an array", "compositions/0/layers", "null", kFault);
        row("layer not an object", "compositions/0/layers/0", "\"x\"", kFault);

        row("layer kind 7", "compositions/0/layers/1/kind", "7", kFault);
        row("layer visible missing", "compositions/0/layers/1/visible", "", kFault);
        row("layer start negative", "compositions/0/layers/1/startUs", "-1", kFault);
        row("layer start fractional", "compositions/0/layers/1/startUs", "0.5", kFault);
        row("layer font size as text", "compositions/0/layers/1/fontSize", "\"12\"", kFault);
        row("layer anchor missing", "compositions/0/layers/1/anchorY", "", kFault);
        row("layer volume missing", "compositions/0/layers/1/audioVolume", "", kFault);
        // This row uses layer 0 because layer 1 already has the value 4,294,967,295, and
        // refusals() insists that a row really changes something.
        row("rgba 4294967295", "compositions/0/layers/0/rgba", "4294967295", ok);
        row("rgba 4294967296", "compositions/0/layers/1/rgba", "4294967296", kFault);
        row("rgba -1", "compositions/0/layers/1/rgba", "-1", kFault);
        row("rgba 1.5", "compositions/0/layers/1/rgba", "1.5", kFault);
        row("properties not an array", "compositions/0/layers/1/properties", "{}", kFault);
        // Removing index 5 shortens the array from six properties to five. The reader wants
        // exactly one entry for each property.
        row("five properties", "compositions/0/layers/1/properties/5", "", kFault);
        row("property not an object", "compositions/0/layers/1/properties/2", "3", kFault);
        row("property value missing", "compositions/0/layers/1/properties/2/value", "", kFault);
        row("property keys not an array", "compositions/0/layers/1/properties/0/keys", "{}", kFault);
        // A key is an array of exactly three numbers: time, value and interpolation.
        row("key of two elements", "compositions/0/layers/1/properties/0/keys/1", "[0, 1]", kFault);
        row("key of four elements", "compositions/0/layers/1/properties/0/keys/1", "[0, 1, 0, 0]", kFault);
        row("key with a text element", "compositions/0/layers/1/properties/0/keys/1", "[0, \"1\", 0]", kFault);
        row("key not an array", "compositions/0/layers/1/properties/0/keys/1", "{}", kFault);
        // One microsecond before the earliest time allowed, which the first key of the fixture
        // uses.
        row("key time -3,600,000,001", "compositions/0/layers/1/properties/0/keys/0", "[-3600000001, 0, 0]", kFault);
        row("key time fractional", "compositions/0/layers/1/properties/0/keys/1", "[0.5, 0, 0]", kFault);
        row("key interpolation 3", "compositions/0/layers/1/properties/0/keys/1", "[0, 0, 3]", kFault);
        // The time stays 0, between the neighbouring keys at minus and plus one hour, so the order
        // is still right and the value 2,000,000 alone causes the refusal.
        row("key value out of range reads, then fails validation", "compositions/0/layers/1/properties/0/keys/1",
            "[0, 2000000, 0]", "Invalid, duplicate or unordered animation keyframe.");

        // Null stands for a layer without a beat grid, but in version 3 the member itself has to
        // be there.
        row("beat grid missing", "compositions/0/layers/1/beatGrid", "", kFault);
        row("beat grid text", "compositions/0/layers/1/beatGrid", "\"none\"", kFault);
        row("beat grid bpm missing", "compositions/0/layers/0/beatGrid/bpm", "", kFault);
        row("beat grid 33 beats a bar", "compositions/0/layers/0/beatGrid/beatsPerBar", "33", kFault);
        row("beat grid unit 17", "compositions/0/layers/0/beatGrid/beatUnit", "17", kFault);
        // 3 lies under the reader's upper limit of 16, so it takes validation to reject it as a
        // beat unit.
        row("beat grid unit 3 reads, then fails validation", "compositions/0/layers/0/beatGrid/beatUnit", "3",
            "Invalid animation beat grid.");
        row("beat grid end negative", "compositions/0/layers/0/beatGrid/endUs", "-1", kFault);
        row("beat grid enabled as number", "compositions/0/layers/0/beatGrid/enabled", "0", kFault);
        row("excluded onsets missing", "compositions/0/layers/0/excludedOnsets", "", kFault);
        row("excluded onset fractional", "compositions/0/layers/0/excludedOnsets/1", "1.5", kFault);
        row("excluded onset over an hour", "compositions/0/layers/0/excludedOnsets/1", "3600000001", kFault);
        row("layer markers missing", "compositions/0/layers/0/markers", "", kFault);
        row("marker not an object", "compositions/0/layers/0/markers/0", "[]", kFault);
        row("marker type 3", "compositions/0/layers/0/markers/0/type", "3", kFault);
        row("marker source 2", "compositions/0/layers/0/markers/0/source", "2", kFault);
        row("marker time negative", "compositions/0/layers/0/markers/0/timeUs", "-1", kFault);
        row("marker strength text", "compositions/0/layers/0/markers/0/strength", "\"1\"", kFault);
        row("marker edited missing", "compositions/0/layers/0/markers/0/edited", "", kFault);
        row("marker analysis id missing", "compositions/0/layers/0/markers/0/analysisId", "", kFault);

        // Each layer is well formed by itself here. The fault shows only when the layers are
        // compared with each other, which is left to validation.
        row("duplicate layer id fails validation", "compositions/0/layers/1/id", "\"layer-audio\"",
            "Invalid animation layer.");
        // Like the duplicate id, this needs the whole data: the layer's asset id has to be looked
        // up among the assets.
        row("layer on a missing asset fails validation", "compositions/0/layers/2/assetId", "\"gone\"",
            "Animation layer refers to missing or incompatible media.");
        row("unknown members are ignored", "compositions/0/layers/0/extra", "{\"x\": 1}", ok);
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const QJsonObject written = animationAuthoringToJson(fullAuthoring());
        const QJsonObject changed = setAt(written, path.split('/'), parseValue(json)).toObject();
        // Catches a row whose path or value leaves the data as it was. Such a row would test
        // nothing, and one expecting success would pass unnoticed.
        QVERIFY(changed != written);
        QCOMPARE(runtimeErrorText([&] { animationAuthoringFromJson(throughText(changed)); }), expected);
    }

    void arrayLimits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonArray>("array");
        QTest::newRow("1,025 assets") << "assets" << repeated(QJsonObject{}, 1'025);
        QTest::newRow("129 compositions") << "compositions" << repeated(QJsonObject{}, 129);
        // 0.5 is a readable sample, so here the number of samples is the only reason for the
        // reader to refuse.
        QTest::newRow("1,025 waveform samples") << "assets/0/waveform" << repeated(0.5, 1'025);
        QTest::newRow("257 layers") << "compositions/1/layers" << repeated(QJsonObject{}, 257);
        QTest::newRow("50,001 markers") << "compositions/1/markers" << repeated(QJsonObject{}, 50'001);
        // 1 is a readable onset time. Repeated values would be a question for validation, whose
        // message differs from kFault, so the length must be what the reader rejects.
        QTest::newRow("50,001 excluded onsets") << "compositions/0/layers/0/excludedOnsets" << repeated(1, 50'001);
        QTest::newRow("100,001 keys") << "compositions/0/layers/1/properties/4/keys" << repeated(QJsonArray{}, 100'001);
    }

    void arrayLimits()
    {
        // Elements are invalid too, so only the length check can give the fault before validation.
        QFETCH(QString, path);
        QFETCH(QJsonArray, array);
        // The changed object goes to the reader directly, which spares formatting and parsing
        // arrays of up to 100,001 elements.
        const QJsonObject changed = setAt(animationAuthoringToJson(fullAuthoring()), path.split('/'), array).toObject();
        QCOMPARE(runtimeErrorText([&] { animationAuthoringFromJson(changed); }), kFault);
    }

    void largestAssetStaysReadable()
    {
        // The side limit of the reader and of validation agree: what validates also reads back.
        AnimationAuthoring data = fullAuthoring();
        // The fixture has this image at 8,192 by 2,048. Swapping the sides shows that the height
        // may reach the limit as well as the width.
        data.assets[2].width = 2'048;
        data.assets[2].height = 8'192;
        QVERIFY(!data.validate());
        QVERIFY(animationAuthoringFromJson(throughText(animationAuthoringToJson(data))) == data);
        // With a height of 1 the picture has very few pixels, so it is the length of the side that
        // is refused and not the area.
        data.assets[2].width = 8'193;
        data.assets[2].height = 1;
        QCOMPARE(QString::fromStdString(data.validate().value_or("")), QString("Invalid animation media asset."));
    }

    void version1Defaults()
    {
        // The version 1 text lacks the audio, marker and beat grid members altogether, so the
        // values checked for them below are defaults filled in by the reader.
        const AnimationAuthoring data = animationAuthoringFromJson(version1());
        QCOMPARE(data.assets.size(), std::size_t(1));
        QCOMPARE(data.assets[0].hasAudio, false);
        QVERIFY(data.assets[0].waveform.empty());
        QCOMPARE(data.assets[0].sourceModifiedMs, qint64(1'600'000'000'000));
        const AnimationComposition& comp = data.compositions.at(0);
        // Revisions are text in version 1 too; "3" becomes the number 3.
        QCOMPARE(comp.revision, quint64(3));
        QCOMPARE(comp.fps, 30);
        QVERIFY(comp.markers.empty());
        const AnimationLayer& rect = comp.layers.at(0);
        QCOMPARE(rect.kind, AnimationLayerKind::Rectangle);
        // Layers from before the audio members existed come out audible at full volume.
        QCOMPARE(rect.audioEnabled, true);
        QCOMPARE(rect.audioVolume, 1.0);
        QVERIFY(rect.markers.empty());
        QVERIFY(!rect.beatGrid);
        QVERIFY(rect.excludedOnsets.empty());
        QCOMPARE(rect.rgba, 255u);
        QCOMPARE(rect.properties[0].keys.size(), std::size_t(2));
        // The stored key [0, 2, 1] reads as time 0, value 2 and interpolation 1, which is Smooth.
        QVERIFY(rect.properties[0].keys[0] == (AnimationKey{0, 2.0, AnimationInterpolation::Smooth}));
        QCOMPARE(rect.properties[5].value, 0.5);
        // The flags of this layer are the opposite of the rectangle's, so a reader that ignored
        // them and used fixed values would fail on one of the two.
        const AnimationLayer& image = comp.layers.at(1);
        QCOMPARE(image.visible, false);
        QCOMPARE(image.solo, true);
        QCOMPARE(image.startUs, qint64(10));
    }

    void version1Refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("json");
        QTest::newRow("asset of kind 6") << "assets/0/kind"
                                         << "6";
        QTest::newRow("layer of kind 6") << "compositions/0/layers/0/kind"
                                         << "6";
        // Only members added by later versions have defaults. The revision belongs to version 1
        // and must be present.
        QTest::newRow("revision missing") << "compositions/0/revision"
                                          << "";
    }

    void version1Refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, json);
        const QJsonObject changed = setAt(version1(), path.split('/'), parseValue(json)).toObject();
        QCOMPARE(runtimeErrorText([&] { animationAuthoringFromJson(changed); }), kFault);
    }

    void version1IgnoresLaterMembers()
    {
        // Members of later versions are unknown to version 1 and not read, even when malformed.
        QJsonObject object = version1();
        // In version 3 both of these values would be refused, since a waveform must be an array
        // and a beat grid an object or null.
        object = setAt(object, {"assets", "0", "waveform"}, "junk").toObject();
        object = setAt(object, {"compositions", "0", "layers", "0", "beatGrid"}, 7).toObject();
        // Reading without an exception is half of the check; the other half is that the malformed
        // waveform has become an empty one.
        QCOMPARE(animationAuthoringFromJson(object).assets[0].waveform.size(), std::size_t(0));
    }

    void version2WithoutMusicData()
    {
        // Version 2 has audio fields but no markers, beat grids or excluded onsets.
        AnimationAuthoring expected = fullAuthoring();
        // The JSON is written while the data is still complete. The music data is then taken out
        // of the JSON and out of the expected value separately, so the two have to meet again
        // after reading.
        QJsonObject object = animationAuthoringToJson(expected);
        // Only the number changes; the audio members of assets and layers stay in place and must
        // still be read.
        object["version"] = 2;
        for (AnimationComposition& comp : expected.compositions)
            comp.markers.clear();
        QJsonObject stripped = object;
        // Runs over both compositions of fullAuthoring(). The second has no layers, so only its
        // markers are removed.
        for (int c = 0; c < 2; ++c) {
            const QString comp = QString::number(c);
            stripped = setAt(stripped, {"compositions", comp, "markers"}, QJsonValue::Undefined).toObject();
            for (int l = 0; l < int(expected.compositions[c].layers.size()); ++l) {
                // Version 3 requires all three of these members, as the refusal rows show, so
                // reading succeeds only if the version is taken into account.
                for (const char* name : {"markers", "beatGrid", "excludedOnsets"})
                    stripped = setAt(stripped, {"compositions", comp, "layers", QString::number(l), name},
                                     QJsonValue::Undefined)
                                   .toObject();
                AnimationLayer& layer = expected.compositions[c].layers[l];
                layer.markers.clear();
                layer.beatGrid.reset();
                layer.excludedOnsets.clear();
            }
        }
        QVERIFY(animationAuthoringFromJson(stripped) == expected);
        // Present but malformed members of version 3 are not read in version 2 either.
        QVERIFY(animationAuthoringFromJson(
                    setAt(stripped, {"compositions", "0", "layers", "0", "beatGrid"}, "x").toObject()) == expected);
        // Audio assets exist from version 2 on.
        QCOMPARE(expected.assets[1].kind, AnimationLayerKind::Audio);
    }

    void captureSource_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        const QString sig64(64, 'a');
        // An empty member name leaves the value unchanged, and captureSource() then also compares
        // the result with the source.
        QTest::newRow("as written") << ""
                                    << "" << true;
        // The signature must have exactly 64 characters, so one fewer and one more are both tried.
        QTest::newRow("signature of 63") << "mappingSignature" << ('"' + QString(63, 'a') + '"') << false;
        QTest::newRow("signature of 65") << "mappingSignature" << ('"' + QString(65, 'a') + '"') << false;
        QTest::newRow("empty composition id") << "compositionId"
                                              << "\"\"" << false;
        // The composition id may have 1 to 128 characters: the rows take both sides of the upper
        // limit and the empty text.
        QTest::newRow("composition id of 128") << "compositionId" << ('"' + QString(128, 'c') + '"') << true;
        QTest::newRow("composition id of 129") << "compositionId" << ('"' + QString(129, 'c') + '"') << false;
        // The source ends at 2,000, so starting there leaves an empty range. The start must lie
        // before the end.
        QTest::newRow("first equals end") << "firstUs"
                                          << "2000" << false;
        QTest::newRow("end over an hour") << "endUs"
                                          << "3600000001" << false;
        QTest::newRow("fps 0") << "fps"
                               << "0" << false;
        QTest::newRow("fps 121") << "fps"
                                 << "121" << false;
        // Cut down to 32 bits, 4,294,967,297 would become 1, a valid rate. The range has to be
        // checked before the number is narrowed.
        QTest::newRow("fps 2^32 + 1") << "fps"
                                      << "4294967297" << false;
        QTest::newRow("fps missing") << "fps"
                                     << "" << false;
        QTest::newRow("revision 0") << "revision"
                                    << "\"0\"" << false;
        QTest::newRow("revision as a number") << "revision"
                                              << "5" << false;
        QTest::newRow("manually edited missing") << "manuallyEdited"
                                                 << "" << false;
    }

    void captureSource()
    {
        QFETCH(QString, member);
        QFETCH(QString, json);
        QFETCH(bool, valid);
        // Uses the largest revision and the highest rate, 120, so the unchanged row also covers
        // these upper limits.
        const AnimationCaptureSource source{
            "comp-main", std::string(64, 'f'), 18'446'744'073'709'551'615ull, 1'000, 2'000, 120, true};
        QJsonValue value = animationCaptureSourceToJson(source);
        // The data rows for this test name a direct member, so the path has a single step.
        if (!member.isEmpty())
            value = setAt(value, {member}, parseValue(json));
        if (valid) {
            // A source that is present must give a value; an empty result is reserved for absence.
            const auto read = animationCaptureSourceFromJson(value);
            QVERIFY(read);
            if (member.isEmpty())
                QVERIFY(*read == source);
        } else {
            QCOMPARE(runtimeErrorText([&] { animationCaptureSourceFromJson(value); }), kFault);
        }
    }

    // Null and a missing member both mean that there is no capture source. Anything else that is
    // not a complete object is a fault and is not taken as absence.
    void captureSourceAbsence()
    {
        QVERIFY(animationCaptureSourceToJson(std::nullopt).isNull());
        QVERIFY(!animationCaptureSourceFromJson(QJsonValue(QJsonValue::Null)));
        // Looking up a member that does not exist gives an undefined value, as happens with a
        // project that has no such entry.
        QVERIFY(!animationCaptureSourceFromJson(QJsonObject{}.value("animationSource")));
        QCOMPARE(runtimeErrorText([] { animationCaptureSourceFromJson(QJsonArray{}); }), kFault);
        QCOMPARE(runtimeErrorText([] { animationCaptureSourceFromJson(false); }), kFault);
        // An empty object counts as a source with all its members missing, not as no source.
        QCOMPARE(runtimeErrorText([] { animationCaptureSourceFromJson(QJsonObject{}); }), kFault);
    }

    void portablePaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("portable");
        // The project file is /a/b/p.vqx in each row, so paths are made relative to /a/b.
        QTest::newRow("inside the project folder") << "/a/b/media/x.mp4"
                                                   << "media/x.mp4";
        QTest::newRow("beside the project folder") << "/a/c/y.png"
                                                   << "../c/y.png";
        QTest::newRow("in the project folder") << "/a/b/z.wav"
                                               << "z.wav";
        // A path that is already relative is written as it stands, even when it leads out of the
        // project folder as in the next row.
        QTest::newRow("relative stays") << "media/x.mp4"
                                        << "media/x.mp4";
        QTest::newRow("relative with dots stays") << "../up/x.mp4"
                                                  << "../up/x.mp4";
    }

    void portablePaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, portable);
        AnimationAuthoring data = fullAuthoring();
        data.assets[0].path = stored.toStdString();
        // This copy shows that writing the portable form does not alter the paths held in memory.
        const AnimationAuthoring before = data;
        const QJsonObject json = animationAuthoringToPortableJson(data, "/a/b/p.vqx");
        QCOMPARE(json["assets"][0]["path"].toString(), portable);
        // From /a/b two steps up reach the root, which gives ../../media/song.wav for
        // /media/song.wav.
        QCOMPARE(json["assets"][1]["path"].toString(), QString("../../media/song.wav"));
        QVERIFY(data == before);
        // Everything but the paths is the ordinary form.
        const QJsonValue restored =
            setAt(setAt(json, {"assets", "0", "path"}, stored), {"assets", "1", "path"}, "/media/song.wav");
        QCOMPARE(restored, QJsonValue(animationAuthoringToJson(data)));
    }

    void resolvedPaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("relative") << "media/x.mp4"
                                  << "/d/e/media/x.mp4";
        // The stored path is appended to the project folder without being simplified, so the dots
        // remain in the result.
        QTest::newRow("dots are kept") << "../f/./z.wav"
                                       << "/d/e/../f/./z.wav";
        QTest::newRow("absolute stays") << "/other/y.png"
                                        << "/other/y.png";
    }

    void resolvedPaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, resolved);
        AnimationAuthoring data = fullAuthoring();
        data.assets[1].path = stored.toStdString();
        // Works in place on the data and uses only the folder of the project file, here /d/e.
        resolveAnimationAssetPaths(data, "/d/e/p.vqx");
        QCOMPARE(QString::fromStdString(data.assets[1].path), resolved);
        // The asset that the row does not touch has an absolute path, which must stay as it is.
        QCOMPARE(data.assets[0].path, std::string("/media/clip.mp4"));
    }

    void portableRoundTrip()
    {
        const AnimationAuthoring data = fullAuthoring();
        AnimationAuthoring read = animationAuthoringFromJson(animationAuthoringToPortableJson(data, "/media/p.vqx"));
        // Reading alone does not resolve anything: paths stay relative until
        // resolveAnimationAssetPaths() is called with the location of the project file.
        QCOMPARE(read.assets[0].path, std::string("clip.mp4"));
        resolveAnimationAssetPaths(read, "/media/p.vqx");
        QCOMPARE(read.assets[0].path, std::string("/media/clip.mp4"));
        // A path that was relative before writing does not come back unchanged. It is stored as it
        // is and then resolved against /media, so it ends up absolute.
        QCOMPARE(read.assets[2].path, std::string("/media/relative/logo.png")); // was relative in memory
    }
};

// The test class is declared in a source file, so the generated moc code has to be included after
// it, as the last line does.
ORVANE_TEST_APPLESS_MAIN(TestAnimationAuthoringJson)
#include "tst_animationauthoringjson.moc"
