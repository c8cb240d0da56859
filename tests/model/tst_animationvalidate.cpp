// Validation of animation data: every error text, the order of the checks and the limits that matter.
#include "model/AnimationAuthoring.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace orvane;

using Mutator = std::function<void(AnimationAuthoring&)>;
// Registers the mutation type with Qt's meta-type system, through which QTest stores a table cell
// and QFETCH reads it back. It stands at global scope because the macro specialises a Qt template
// there.
Q_DECLARE_METATYPE(Mutator)

namespace {

// A comparison with NaN is false, so a range test written as "below the minimum or above the
// maximum" would let it through. The NaN rows hold the validator to a form that refuses it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// These texts are compared whole with what validate() returns, so a change of wording there has to
// be repeated here. Several checks share one text, and a row then shows only which group refused
// the data, not which condition.
const QString kCount = "Animation asset or composition count exceeds the limit.";
const QString kAsset = "Invalid animation media asset.";
const QString kAudio = "Invalid audio duration or waveform.";
const QString kComposition = "Invalid animation composition duration, FPS, identity or layer count.";
const QString kTooManyMarkers = "Too many animation markers.";
const QString kMarker = "Invalid animation marker.";
const QString kExcluded = "Invalid excluded audio markers.";
const QString kGrid = "Invalid animation beat grid.";
const QString kLayer = "Invalid animation layer.";
const QString kMissingMedia = "Animation layer refers to missing or incompatible media.";
const QString kNeedsAudio = "Audio markers require an audio source.";
const QString kExcludedBeyond = "Excluded markers extend beyond the audio source.";
const QString kGridBeyond = "Beat grid extends beyond the audio source.";
const QString kTrim = "Video/audio layer trim extends beyond its media duration.";
const QString kProperty = "Invalid animated property.";
const QString kKey = "Invalid, duplicate or unordered animation keyframe.";

// Type, source, strength and analysis id keep their defaults, which the unmodified fixture row
// shows to be acceptable. A row can therefore spoil one field of a marker without a second fault.
AnimationMarker marker(const std::string& id, std::int64_t timeUs)
{
    AnimationMarker m;
    m.id = id;
    m.name = "m";
    m.timeUs = timeUs;
    return m;
}

// Asset 0: video with audio, 20 s; asset 1: audio, 10 s; asset 2: image.
// Composition "comp": layer 0 audio (markers, grid, excluded onsets), 1 video, 2 image, 3 rectangle with keys.
AnimationAuthoring validFixture()
{
    // Many values sit exactly on a limit, so the fixture itself proves that those limits are
    // inclusive and a row needs to add just one unit to cross them. Moving a value inwards would
    // silently weaken the rows that build on it.
    AnimationAuthoring data;
    // The hyphen here and the underscore in the audio id show that both characters are allowed in
    // an asset id. Three waveform samples leave a middle one, index 1, for the rows that plant a
    // bad sample away from the start.
    AnimationAsset video{
        "video-1",         "Clip", "/media/clip.mp4", AnimationLayerKind::Video, 1920, 1080, 20'000'000, 1'000,
        1'700'000'000'000, true,   {0.0, 0.5, 1.0}};
    // Negative zero compares equal to zero, so it has to pass the 0 to 1 range of waveform
    // samples. The 1 by 1 size is the smallest one accepted, since rows below refuse 0.
    AnimationAsset audio{"audio_1", "Song", "/media/song.wav", AnimationLayerKind::Audio, 1, 1, 10'000'000, 2'000,
                         0,         true,   {-0.0, 0.25}};
    // 8,192 x 2,048 is 16,777,216 pixels, on the longest side and the largest area that pass. A
    // zero duration and a zero modification time are accepted for an image.
    AnimationAsset image{"image1", "Logo", "/media/logo.png", AnimationLayerKind::Image, 8192, 2048, 0, 5, 0,
                         false,    {}};
    data.assets = {video, audio, image};

    AnimationComposition comp;
    comp.id = "comp";
    comp.name = "Main";
    // The two times are the ends of the accepted range, 0 and one hour in microseconds.
    comp.markers = {marker("a", 0), marker("b", 3'600'000'000)};

    AnimationLayer audioLayer;
    audioLayer.id = "layer-audio";
    audioLayer.name = "Song";
    audioLayer.kind = AnimationLayerKind::Audio;
    audioLayer.assetId = "audio_1";
    audioLayer.durationUs = 10'000'000;
    // The second marker lies exactly at the end of the 10 s audio, which still counts as inside
    // it.
    audioLayer.markers = {marker("m1", 1'000'000), marker("m2", 10'000'000)};
    audioLayer.markers[1].strength = 1.0;
    // The fields are filled by position, so reordering them in the type would change the meaning
    // of this line. The end of 10,000,000 equals the audio's duration, and one microsecond more is
    // refused further down.
    audioLayer.beatGrid = BeatGrid{120.0, 0, 0, 10'000'000, 4, 4, true, false, "analysis"};
    audioLayer.excludedOnsets = {0, 10'000'000};

    AnimationLayer videoLayer;
    videoLayer.id = "layer-video";
    videoLayer.name = "Clip";
    videoLayer.kind = AnimationLayerKind::Video;
    videoLayer.assetId = "video-1";
    // Offset and duration add up to 5,000,000 + 15,000,000 = 20,000,000, exactly the video's
    // length, so one more microsecond of either breaks the trim rule.
    videoLayer.sourceOffsetUs = 5'000'000;
    videoLayer.durationUs = 15'000'000;

    AnimationLayer imageLayer;
    imageLayer.id = "layer-image";
    imageLayer.name = "Logo";
    imageLayer.kind = AnimationLayerKind::Image;
    imageLayer.assetId = "image1";
    imageLayer.sourceOffsetUs = 3'600'000'000; // images have no duration to trim against
    imageLayer.durationUs = 3'600'000'000;

    AnimationLayer shape;
    shape.id = "layer-shape";
    shape.name = "Box";
    // Key times may be negative, down to minus one hour, and both the times and the X values here
    // are at the ends of their ranges. Together the keys of this layer use Linear, Hold and
    // Smooth.
    shape.property(AnimationPropertyIndex::X).keys = {{-3'600'000'000, -1'000'000.0, AnimationInterpolation::Linear},
                                                      {3'600'000'000, 1'000'000.0, AnimationInterpolation::Hold}};
    shape.property(AnimationPropertyIndex::Width).keys = {{0, 0.01, AnimationInterpolation::Smooth}};
    // Keys one microsecond apart are the closest that still increase strictly. The values 0 and 1
    // are the ends of the opacity range.
    shape.property(AnimationPropertyIndex::Opacity).keys = {{0, 0.0, AnimationInterpolation::Linear},
                                                            {1, 1.0, AnimationInterpolation::Linear}};

    // Rows address the layers by these positions through layer(), so a new layer belongs at the
    // end of the list.
    comp.layers = {audioLayer, videoLayer, imageLayer, shape};
    data.compositions = {comp};
    return data;
}

// Returns a reference into the first composition. Adding a composition can move the vector's
// elements, so rows call this after a push_back instead of holding the reference across it.
AnimationLayer& layer(AnimationAuthoring& d, int i)
{
    return d.compositions[0].layers[i];
}

// Has its own id and no layers set here, so a row can add it and then plant one fault: a repeated
// id, too many layers or a layer id already in use.
AnimationComposition secondComposition()
{
    AnimationComposition c;
    c.id = "comp-2";
    c.name = "Second";
    return c;
}

} // namespace

// QTest runs validate_data() first and then validate() once for each of its rows. A row carries a
// mutation and the text it should provoke; the mutation is applied to a new validFixture(), so
// rows cannot affect one another. Most rows plant one fault. Where a row plants two, the expected
// text shows which check comes first, and where it makes a second change that is no fault, that
// keeps another check from answering instead.
class TestAnimationValidate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // validate() returns an optional that is empty when nothing is wrong, hence the negation. A
    // document without assets or compositions is valid.
    void emptyIsValid() { QVERIFY(!AnimationAuthoring{}.validate()); }

    void validate_data()
    {
        // The column names and types must match the QFETCH calls in validate(), which look the
        // cells up by name at run time.
        QTest::addColumn<Mutator>("mutate");
        QTest::addColumn<QString>("expected"); // empty: valid

        // Taking the function as a Mutator turns each lambda into the column's declared type
        // before it is streamed; a bare lambda has a type of its own that the column would not
        // accept.
        auto row = [](const char* name, Mutator m, const QString& expected) { QTest::newRow(name) << m << expected; };
        // The unchanged fixture must pass. Without this row, a fault in the fixture could make
        // refusal rows succeed for the wrong reason.
        row("fixture", [](AnimationAuthoring&) {}, {});

        // Counts
        row(
            "1,025 assets", [](AnimationAuthoring& d) { d.assets.resize(1'025); }, kCount);
        // The 128 added compositions are identical, so their ids repeat as well. Expecting the
        // count text shows that the count is tested before the entries are looked at.
        row(
            "129 compositions", [](AnimationAuthoring& d) { d.compositions.resize(129); }, kCount);

        // Assets
        row(
            "asset id with space", [](AnimationAuthoring& d) { d.assets[0].id = "video 1"; }, kAsset);
        row(
            "asset id with dot", [](AnimationAuthoring& d) { d.assets[0].id = "video.1"; }, kAsset);
        // The escapes are the two UTF-8 bytes of one accented letter. The escape ends at the "o"
        // because that is not a hexadecimal digit; a letter from a to f there would be taken into
        // it.
        row(
            "asset id non-ASCII", [](AnimationAuthoring& d) { d.assets[0].id = "vid\xC3\xA9o"; }, kAsset);
        // Layer 2 refers to this asset and loses its target too, yet the asset text is expected,
        // because assets are checked before the layers that use them.
        row(
            "asset id empty", [](AnimationAuthoring& d) { d.assets[2].id.clear(); }, kAsset);
        // The layer's reference has to follow the new id, otherwise the row would fail with the
        // missing media text. The 129-byte row needs no such step since the asset itself is
        // refused first.
        row("asset id 128 bytes",
            [](AnimationAuthoring& d) {
                d.assets[2].id = std::string(128, 'x');
                d.compositions[0].layers[2].assetId = d.assets[2].id;
            },
            {});
        row(
            "asset id 129 bytes", [](AnimationAuthoring& d) { d.assets[2].id = std::string(129, 'x'); }, kAsset);
        // The two assets are of different kinds, so an id must be unique among all assets and not
        // just within a kind.
        row(
            "duplicate asset id", [](AnimationAuthoring& d) { d.assets[2].id = "audio_1"; }, kAsset);
        row(
            "asset name empty", [](AnimationAuthoring& d) { d.assets[1].name.clear(); }, kAsset);
        row(
            "asset name 1,025 bytes", [](AnimationAuthoring& d) { d.assets[1].name = std::string(1'025, 'n'); },
            kAsset);
        row(
            "asset path empty", [](AnimationAuthoring& d) { d.assets[1].path.clear(); }, kAsset);
        // The longest accepted path. It names no real file, so the check concerns the string and
        // not the disk.
        row("asset path 32,768 bytes", [](AnimationAuthoring& d) { d.assets[1].path = std::string(32'768, 'p'); }, {});
        row(
            "asset path 32,769 bytes", [](AnimationAuthoring& d) { d.assets[1].path = std::string(32'769, 'p'); },
            kAsset);
        // Text is a layer kind without a media file, so it is no valid kind for an asset.
        row(
            "asset of kind Text", [](AnimationAuthoring& d) { d.assets[2].kind = AnimationLayerKind::Text; }, kAsset);
        row(
            "asset width 0", [](AnimationAuthoring& d) { d.assets[0].width = 0; }, kAsset);
        row(
            "asset height 0", [](AnimationAuthoring& d) { d.assets[0].height = 0; }, kAsset);
        // A height of 1 keeps the area at 8,193 pixels, so the limit on one side is what refuses
        // it. The next row does the same for the height.
        row(
            "asset 8,193 wide",
            [](AnimationAuthoring& d) {
                d.assets[2].width = 8'193;
                d.assets[2].height = 1;
            },
            kAsset);
        row(
            "asset 8,193 tall",
            [](AnimationAuthoring& d) {
                d.assets[2].width = 16;
                d.assets[2].height = 8'193;
            },
            kAsset);
        // 4,097 x 4,096 is 16,781,312 pixels, one column above the 16,777,216 that the fixture's
        // image has. Both sides are far below 8,192, so the area alone is at fault.
        row(
            "asset 4,097 x 4,096",
            [](AnimationAuthoring& d) {
                d.assets[2].width = 4'097;
                d.assets[2].height = 4'096;
            },
            kAsset);
        row(
            "asset 8,192 x 8,192 too many pixels", [](AnimationAuthoring& d) { d.assets[2].height = 8'192; }, kAsset);
        row(
            "asset duration negative", [](AnimationAuthoring& d) { d.assets[2].durationUs = -1; }, kAsset);
        // One microsecond more than an hour. An image's duration is checked as well, although its
        // layer is not trimmed against it.
        row(
            "asset duration over an hour", [](AnimationAuthoring& d) { d.assets[2].durationUs = 3'600'000'001; },
            kAsset);
        row(
            "asset source bytes negative", [](AnimationAuthoring& d) { d.assets[2].sourceBytes = -1; }, kAsset);
        row(
            "asset modified time negative", [](AnimationAuthoring& d) { d.assets[2].sourceModifiedMs = -1; }, kAsset);

        // Audio and waveform
        row(
            "audio shorter than 1 ms", [](AnimationAuthoring& d) { d.assets[1].durationUs = 999; }, kAudio);
        // The waveform is cleared because samples without audio are refused with the same text,
        // and the row would then not show that an audio asset needs its audio flag.
        row(
            "audio asset without audio",
            [](AnimationAuthoring& d) {
                d.assets[1].hasAudio = false;
                d.assets[1].waveform.clear();
            },
            kAudio);
        row(
            "waveform of 1,025 samples", [](AnimationAuthoring& d) { d.assets[1].waveform.assign(1'025, 0.5); },
            kAudio);
        row("waveform of 1,024 samples", [](AnimationAuthoring& d) { d.assets[1].waveform.assign(1'024, 0.5); }, {});
        // The sample 0.5 is itself in range, so the refusal comes from the image having no audio.
        row(
            "waveform without audio", [](AnimationAuthoring& d) { d.assets[2].waveform = {0.5}; }, kAudio);
        // The bad value is the second sample, so a check that looked at the first one alone would
        // miss it.
        row(
            "waveform NaN", [](AnimationAuthoring& d) { d.assets[0].waveform[1] = kNaN; }, kAudio);
        row(
            "waveform infinite", [](AnimationAuthoring& d) { d.assets[0].waveform[1] = kInf; }, kAudio);
        row(
            "waveform negative", [](AnimationAuthoring& d) { d.assets[0].waveform[1] = -0.001; }, kAudio);
        row(
            "waveform above 1", [](AnimationAuthoring& d) { d.assets[0].waveform[1] = 1.001; }, kAudio);

        // Composition markers (checked before the composition itself)
        row(
            "50,001 composition markers",
            [](AnimationAuthoring& d) {
                auto& markers = d.compositions[0].markers;
                // The fixture's two markers stay, and the loop adds x0 to x49998 to reach 50,001.
                // The ids differ and the shared time 0 is allowed, which leaves the count as the
                // one marker fault.
                for (int i = 0; markers.size() < 50'001; ++i)
                    markers.push_back(marker("x" + std::to_string(i), 0));
                d.compositions[0].fps = 0; // not reached
            },
            kTooManyMarkers);
        // Both the marker and the frame rate are wrong; the marker text must win.
        row(
            "marker check before composition check",
            [](AnimationAuthoring& d) {
                d.compositions[0].markers[0].id.clear();
                d.compositions[0].fps = 0;
            },
            kMarker);
        // Marker ids are limited in length but not in characters: a space, a dot and non-ASCII
        // bytes pass here, though the first two are refused in asset ids.
        row("marker id any bytes", [](AnimationAuthoring& d) { d.compositions[0].markers[0].id = "a b.\xC3\xA9"; }, {});
        row(
            "marker id empty", [](AnimationAuthoring& d) { d.compositions[0].markers[0].id.clear(); }, kMarker);
        row(
            "marker id 129 bytes",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].id = std::string(129, 'a'); }, kMarker);
        row(
            "marker id repeated", [](AnimationAuthoring& d) { d.compositions[0].markers[1].id = "a"; }, kMarker);
        // Marker ids are compared with other markers and not with the ids of assets, unlike the
        // composition and layer ids below.
        row("marker id may repeat an asset id",
            [](AnimationAuthoring& d) { d.compositions[0].markers[1].id = "video-1"; }, {});
        row(
            "marker name 1,025 bytes",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].name = std::string(1'025, 'a'); }, kMarker);
        row(
            "marker analysis id 129 bytes",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].analysisId = std::string(129, 'a'); }, kMarker);
        row(
            "marker time negative", [](AnimationAuthoring& d) { d.compositions[0].markers[0].timeUs = -1; }, kMarker);
        row(
            "marker time over an hour",
            [](AnimationAuthoring& d) { d.compositions[0].markers[1].timeUs = 3'600'000'001; }, kMarker);
        // The cast produces a value without an enumerator, as damaged stored data might. The row
        // with -1 matters too, because a test of the upper bound alone would accept it.
        row(
            "marker type 3",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].type = static_cast<AnimationMarkerType>(3); },
            kMarker);
        row(
            "marker type -1",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].type = static_cast<AnimationMarkerType>(-1); },
            kMarker);
        row(
            "marker source 2",
            [](AnimationAuthoring& d) { d.compositions[0].markers[0].source = static_cast<AnimationMarkerSource>(2); },
            kMarker);
        row(
            "marker strength -0.5", [](AnimationAuthoring& d) { d.compositions[0].markers[0].strength = -0.5; },
            kMarker);
        row(
            "marker strength 1.5", [](AnimationAuthoring& d) { d.compositions[0].markers[0].strength = 1.5; }, kMarker);
        row(
            "marker strength NaN", [](AnimationAuthoring& d) { d.compositions[0].markers[0].strength = kNaN; },
            kMarker);
        row("marker strength 0", [](AnimationAuthoring& d) { d.compositions[0].markers[0].strength = 0.0; }, {});

        // Compositions
        row(
            "composition id of an asset", [](AnimationAuthoring& d) { d.compositions[0].id = "video-1"; },
            kComposition);
        // The added composition is correct except for its id, so uniqueness among compositions is
        // what is tested.
        row(
            "composition ids repeated",
            [](AnimationAuthoring& d) {
                d.compositions.push_back(secondComposition());
                d.compositions[1].id = "comp";
            },
            kComposition);
        row(
            "composition id with space", [](AnimationAuthoring& d) { d.compositions[0].id = "my comp"; }, kComposition);
        row(
            "composition name empty", [](AnimationAuthoring& d) { d.compositions[0].name.clear(); }, kComposition);
        row(
            "composition revision 0", [](AnimationAuthoring& d) { d.compositions[0].revision = 0; }, kComposition);
        row(
            "composition 999 us", [](AnimationAuthoring& d) { d.compositions[0].durationUs = 999; }, kComposition);
        row(
            "composition over an hour", [](AnimationAuthoring& d) { d.compositions[0].durationUs = 3'600'000'001; },
            kComposition);
        row(
            "composition fps 0", [](AnimationAuthoring& d) { d.compositions[0].fps = 0; }, kComposition);
        row(
            "composition fps 121", [](AnimationAuthoring& d) { d.compositions[0].fps = 121; }, kComposition);
        // 3,600 s at 27 fps are 97,200 frames and pass; at 28 fps they are 100,800 and are
        // refused, although both the duration and the rate are allowed separately. The limit is on
        // their product.
        row("an hour at 27 fps",
            [](AnimationAuthoring& d) {
                d.compositions[0].durationUs = 3'600'000'000;
                d.compositions[0].fps = 27;
            },
            {});
        row(
            "an hour at 28 fps",
            [](AnimationAuthoring& d) {
                d.compositions[0].durationUs = 3'600'000'000;
                d.compositions[0].fps = 28;
            },
            kComposition);
        // The 257 default layers share one id, which would be a layer fault. The composition text
        // shows that the number of layers is tested before the layers themselves.
        row(
            "257 layers",
            [](AnimationAuthoring& d) {
                d.compositions.push_back(secondComposition());
                d.compositions[1].layers.resize(257);
            },
            kComposition);

        // Layer markers, excluded onsets and beat grids (checked before the layer record)
        row(
            "layer marker check first",
            [](AnimationAuthoring& d) {
                // Two faults on one layer: the strength must be reported and not the id with a
                // space.
                layer(d, 0).markers[0].strength = 2;
                layer(d, 0).id = "bad id";
            },
            kMarker);
        row(
            "50,001 excluded onsets", [](AnimationAuthoring& d) { layer(d, 0).excludedOnsets.assign(50'001, 5); },
            kExcluded);
        row(
            "excluded onset negative", [](AnimationAuthoring& d) { layer(d, 0).excludedOnsets[0] = -1; }, kExcluded);
        // This time is also far beyond the 10 s audio. The general limit of one hour is tested
        // first, so the text is not the one for onsets beyond the source; the grid end row follows
        // the same order.
        row(
            "excluded onset over an hour", [](AnimationAuthoring& d) { layer(d, 0).excludedOnsets[0] = 3'600'000'001; },
            kExcluded);
        row(
            "grid bpm 19.9", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->bpm = 19.9; }, kGrid);
        row("grid bpm 400", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->bpm = 400; }, {});
        row(
            "grid bpm 400.5", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->bpm = 400.5; }, kGrid);
        row(
            "grid bpm NaN", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->bpm = kNaN; }, kGrid);
        row(
            "grid origin negative", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->originUs = -1; }, kGrid);
        row(
            "grid first negative", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->firstUs = -1; }, kGrid);
        // The start now equals the end of 10,000,000, so a grid must cover more than zero time.
        row(
            "grid empty span", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->firstUs = 10'000'000; }, kGrid);
        row(
            "grid end over an hour", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->endUs = 3'600'000'001; }, kGrid);
        row(
            "grid 0 beats a bar", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->beatsPerBar = 0; }, kGrid);
        row(
            "grid 33 beats a bar", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->beatsPerBar = 33; }, kGrid);
        row(
            "grid beat unit 3", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->beatUnit = 3; }, kGrid);
        row("grid beat unit 16", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->beatUnit = 16; }, {});
        row(
            "grid analysis id 129 bytes",
            [](AnimationAuthoring& d) { layer(d, 0).beatGrid->analysisId = std::string(129, 'a'); }, kGrid);

        // Layer record
        row(
            "layer id of an asset", [](AnimationAuthoring& d) { layer(d, 3).id = "image1"; }, kLayer);
        row(
            "layer id of its composition", [](AnimationAuthoring& d) { layer(d, 3).id = "comp"; }, kLayer);
        // The second composition receives a copy of a layer from the first. Layer ids must be
        // unique in the whole document, not just inside their composition.
        row(
            "layer ids repeated across compositions",
            [](AnimationAuthoring& d) {
                d.compositions.push_back(secondComposition());
                d.compositions[1].layers = {layer(d, 3)};
            },
            kLayer);
        row(
            "layer id with dot", [](AnimationAuthoring& d) { layer(d, 3).id = "a.b"; }, kLayer);
        row(
            "layer name empty", [](AnimationAuthoring& d) { layer(d, 3).name.clear(); }, kLayer);
        row(
            "layer kind 7", [](AnimationAuthoring& d) { layer(d, 3).kind = static_cast<AnimationLayerKind>(7); },
            kLayer);
        row(
            "layer kind -1", [](AnimationAuthoring& d) { layer(d, 3).kind = static_cast<AnimationLayerKind>(-1); },
            kLayer);
        row(
            "layer start negative", [](AnimationAuthoring& d) { layer(d, 3).startUs = -1; }, kLayer);
        // The start may be a full hour. The layer then ends later than that, so the limit applies
        // to the start and not to start plus duration.
        row("layer start an hour", [](AnimationAuthoring& d) { layer(d, 3).startUs = 3'600'000'000; }, {});
        row(
            "layer 999 us", [](AnimationAuthoring& d) { layer(d, 3).durationUs = 999; }, kLayer);
        row(
            "layer offset negative", [](AnimationAuthoring& d) { layer(d, 3).sourceOffsetUs = -1; }, kLayer);
        // The layer is a rectangle, yet its text length is checked; the same holds for the font
        // rows and the audio volume, whatever the layer draws.
        row(
            "layer text 65,537 bytes", [](AnimationAuthoring& d) { layer(d, 3).text = std::string(65'537, 't'); },
            kLayer);
        row(
            "layer font family 1,025 bytes",
            [](AnimationAuthoring& d) { layer(d, 3).fontFamily = std::string(1'025, 'f'); }, kLayer);
        row(
            "layer font size 0.5", [](AnimationAuthoring& d) { layer(d, 3).fontSize = 0.5; }, kLayer);
        row(
            "layer font size 4,097", [](AnimationAuthoring& d) { layer(d, 3).fontSize = 4'097; }, kLayer);
        row(
            "layer anchor x 1.5", [](AnimationAuthoring& d) { layer(d, 3).anchorX = 1.5; }, kLayer);
        row(
            "layer anchor y NaN", [](AnimationAuthoring& d) { layer(d, 3).anchorY = kNaN; }, kLayer);
        row(
            "layer volume -0.1", [](AnimationAuthoring& d) { layer(d, 3).audioVolume = -0.1; }, kLayer);

        // Media layers
        row(
            "media layer without asset", [](AnimationAuthoring& d) { layer(d, 1).assetId = "nothing"; }, kMissingMedia);
        // The asset exists but is an image while the layer is a video. A missing asset and one of
        // the wrong kind give the same text.
        row(
            "media layer of another kind", [](AnimationAuthoring& d) { layer(d, 1).assetId = "image1"; },
            kMissingMedia);
        row(
            "image layer on the audio asset", [](AnimationAuthoring& d) { layer(d, 2).assetId = "audio_1"; },
            kMissingMedia);
        row(
            "marker on media without audio", [](AnimationAuthoring& d) { layer(d, 2).markers = {marker("m", 0)}; },
            kNeedsAudio);
        // The waveform goes together with the audio flag, since otherwise the asset would be
        // refused before its layer is reached.
        row(
            "grid on media without audio",
            [](AnimationAuthoring& d) {
                d.assets[0].hasAudio = false;
                d.assets[0].waveform.clear();
                layer(d, 1).beatGrid = layer(d, 0).beatGrid;
            },
            kNeedsAudio);
        // The marker is at 20 s although the layer plays just 15 s of the video. Marker times are
        // measured against the whole media, not against the trimmed part.
        row("video with audio may carry markers",
            [](AnimationAuthoring& d) { layer(d, 1).markers = {marker("m", 20'000'000)}; }, {});
        // A marker past the media's end gets the general marker text, while excluded onsets and
        // grids have texts of their own for this case.
        row(
            "layer marker beyond the media", [](AnimationAuthoring& d) { layer(d, 0).markers[1].timeUs = 10'000'001; },
            kMarker);
        row(
            "excluded onset beyond the media",
            [](AnimationAuthoring& d) { layer(d, 0).excludedOnsets[1] = 10'000'001; }, kExcludedBeyond);
        row(
            "grid end beyond the media", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->endUs = 10'000'001; },
            kGridBeyond);
        row(
            "grid origin beyond the media", [](AnimationAuthoring& d) { layer(d, 0).beatGrid->originUs = 10'000'001; },
            kGridBeyond);
        row(
            "audio trim 1 us too long", [](AnimationAuthoring& d) { layer(d, 0).durationUs = 10'000'001; }, kTrim);
        // 5,000,000 + 15,000,001 = 20,000,001, one microsecond past the end: the offset counts
        // towards the trim.
        row(
            "video trim 1 us too long", [](AnimationAuthoring& d) { layer(d, 1).durationUs = 15'000'001; }, kTrim);
        // An offset equal to the media's length leaves nothing to play, so even the shortest
        // accepted layer of 1,000 us goes beyond it.
        row(
            "video offset at the end",
            [](AnimationAuthoring& d) {
                layer(d, 1).sourceOffsetUs = 20'000'000;
                layer(d, 1).durationUs = 1'000;
            },
            kTrim);

        // Built-in layers
        row(
            "text layer with excluded onset",
            [](AnimationAuthoring& d) {
                layer(d, 3).kind = AnimationLayerKind::Text;
                layer(d, 3).excludedOnsets = {0};
            },
            kNeedsAudio);
        row(
            "solid layer with marker",
            [](AnimationAuthoring& d) {
                layer(d, 3).kind = AnimationLayerKind::Solid;
                layer(d, 3).markers = {marker("m", 0)};
            },
            kNeedsAudio);
        // The rectangle needs no media, so an id that matches no asset is not looked up.
        row("built-in layer ignores its asset id", [](AnimationAuthoring& d) { layer(d, 3).assetId = "nothing"; }, {});

        // Properties
        row(
            "X base 1,000,001",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::X).value = 1'000'001; },
            kProperty);
        row(
            "Rotation base -infinity",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Rotation).value = -kInf; },
            kProperty);
        row(
            "Height base 0.005",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Height).value = 0.005; },
            kProperty);
        row(
            "Opacity base 1.1",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Opacity).value = 1.1; },
            kProperty);
        row(
            "Y base NaN", [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Y).value = kNaN; },
            kProperty);
        // The times 0 to 100,000 increase strictly and the values are in range, so the number of
        // keys is the one fault. It is reported with the property text and not the keyframe text.
        // Rotation has no keys in the fixture, which keeps the count exact.
        row(
            "100,001 keys",
            [](AnimationAuthoring& d) {
                auto& keys = layer(d, 3).property(AnimationPropertyIndex::Rotation).keys;
                for (std::int64_t t = 0; t < 100'001; ++t)
                    keys.push_back({t, 0.0, AnimationInterpolation::Linear});
            },
            kProperty);
        row("100,000 keys",
            [](AnimationAuthoring& d) {
                auto& keys = layer(d, 3).property(AnimationPropertyIndex::Rotation).keys;
                for (std::int64_t t = 0; t < 100'000; ++t)
                    keys.push_back({t, 0.0, AnimationInterpolation::Linear});
            },
            {});
        row(
            "key times repeated",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Opacity).keys[1].timeUs = 0; },
            kKey);
        // A time of -1 lies inside the permitted range, so the row fails for coming before the
        // first key at 0.
        row(
            "key times unordered",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Opacity).keys[1].timeUs = -1; },
            kKey);
        row(
            "key before the range",
            [](AnimationAuthoring& d) {
                layer(d, 3).property(AnimationPropertyIndex::X).keys[0].timeUs = -3'600'000'001;
            },
            kKey);
        row(
            "key after the range",
            [](AnimationAuthoring& d) {
                layer(d, 3).property(AnimationPropertyIndex::X).keys[1].timeUs = 3'600'000'001;
            },
            kKey);
        // 0.0 is a valid opacity but below the smallest width of 0.01: a key's value is held to
        // the range of its own property.
        row(
            "key value out of range",
            [](AnimationAuthoring& d) { layer(d, 3).property(AnimationPropertyIndex::Width).keys[0].value = 0.0; },
            kKey);
        row(
            "key interpolation 3",
            [](AnimationAuthoring& d) {
                layer(d, 3).property(AnimationPropertyIndex::Width).keys[0].interpolation =
                    static_cast<AnimationInterpolation>(3);
            },
            kKey);
        row(
            "key interpolation -1",
            [](AnimationAuthoring& d) {
                layer(d, 3).property(AnimationPropertyIndex::Width).keys[0].interpolation =
                    static_cast<AnimationInterpolation>(-1);
            },
            kKey);
    }

    // Works on a new fixture for each row, applies the mutation and compares the first error
    // found. No error becomes an empty string, which is what the rows for valid data expect.
    void validate()
    {
        QFETCH(Mutator, mutate);
        QFETCH(QString, expected);
        AnimationAuthoring data = validFixture();
        mutate(data);
        const std::optional<std::string> error = data.validate();
        QCOMPARE(error ? QString::fromStdString(*error) : QString(), expected);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestAnimationValidate)
#include "tst_animationvalidate.moc"
