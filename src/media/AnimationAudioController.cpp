// Voice bookkeeping of the preview sound: candidates, media identity, the voice limit and player positioning.
#include "media/AnimationAudioController.h"

#include "model/ProjectDocument.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <cstdlib>
#include <map>
#include <set>

namespace orvane {

namespace {

// Keeps one media player for each layer that should be heard at the current preview time. A sync
// picks the audible layers, creates or updates a voice for each, then destroys the voices of
// layers that dropped out. A seek cannot always happen at once, so a voice carries its wanted
// position, play state and volume, and handlers on the player's signals apply them once the file
// is ready. Those handlers look their voice up by layer id and player instead of holding a pointer
// to it. The play state of the previous sync decides whether a small drift may stay.
constexpr std::size_t MaxVoices = 8;
constexpr std::int64_t DriftToleranceMs = 120;
const char* const VoiceLimitKey = "voice-limit";

// A recorded size below 1 leaves nothing to compare, so any readable file passes. Otherwise size
// and modification time must both match the record, which also catches a replacement of equal
// length with another time.
bool mediaValid(const AnimationAsset& asset)
{
    const QFileInfo info(QString::fromStdString(asset.path));
    if (!info.isFile() || !info.isReadable())
        return false;
    return asset.sourceBytes < 1 ||
           (info.size() == asset.sourceBytes && info.lastModified().toMSecsSinceEpoch() == asset.sourceModifiedMs);
}

} // namespace

// Playing before and now on the same source, position 1000 and target 1120 need no seek, while
// target 1121 does. While paused the tolerance does not apply, so scrubbing asks for the exact
// position.
bool audioVoiceNeedsSeek(bool sameSource, bool playing, bool wasPlaying, std::int64_t positionMs, std::int64_t targetMs)
{
    return !(sameSource && playing && wasPlaying && std::llabs(positionMs - targetMs) <= DriftToleranceMs);
}

struct AnimationAudioController::Voice {
    QMediaPlayer* player = nullptr;
    QAudioOutput* output = nullptr;
    QString path;
    QString name;
    std::int64_t target = 0;
    bool playing = false;
    // Stays set across syncs until a seek can be issued, because the player may still be loading
    // or not seekable yet.
    bool needsSeek = false;
    // True from a change of source until playback reports a position above 0; the output is muted
    // during that time.
    bool loading = false;
    // The wanted volume is kept here because the output itself is held at 0 while loading.
    float volume = 1.0f;
};

struct AnimationAudioController::State {
    std::map<std::string, Voice> voices;
    std::string compositionId;
    bool wasPlaying = false;
    // Holds layer ids and VoiceLimitKey, so each problem is reported once until the composition
    // changes.
    std::set<std::string> warned;
};

AnimationAudioController::AnimationAudioController(QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<State>())
{}

AnimationAudioController::~AnimationAudioController() = default;

namespace {

// Signals are cut before stop() so that stopping cannot reach the handlers, and the player goes
// before the output it plays into.
void deleteVoicePlayer(QMediaPlayer* player, QAudioOutput* output)
{
    if (player) {
        player->disconnect();
        player->stop();
        delete player;
    }
    delete output;
}

void playOrPause(QMediaPlayer* player, bool playing)
{
    if (playing)
        player->play();
    else if (player->playbackState() != QMediaPlayer::StoppedState)
        player->pause();
}

} // namespace

// Returns null once the layer's entry is gone or holds another player, so a late signal cannot
// touch the wrong voice. The pointer is good until the entry is erased.
AnimationAudioController::Voice* AnimationAudioController::voiceOf(const std::string& layerId, QObject* sender)
{
    const auto found = m_state->voices.find(layerId);
    if (found == m_state->voices.end() || found->second.player != sender)
        return nullptr;
    return &found->second;
}

void AnimationAudioController::connectVoice(const std::string& layerId, Voice& voice)
{
    QMediaPlayer* player = voice.player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, layerId, player](QMediaPlayer::MediaStatus status) {
        Voice* v = voiceOf(layerId, player);
        if (!v || status != QMediaPlayer::LoadedMedia)
            return;
        if (v->needsSeek && !v->loading && player->isSeekable()) {
            v->needsSeek = false;
            player->setPosition(v->target);
        }
        // Applies the play state recorded last, which may have changed while the file was loading.
        playOrPause(player, v->playing);
    });
    connect(player, &QMediaPlayer::seekableChanged, this, [this, layerId, player](bool seekable) {
        Voice* v = voiceOf(layerId, player);
        if (!v || !seekable || !v->needsSeek || v->loading)
            return;
        v->needsSeek = false;
        player->setPosition(v->target);
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this, layerId, player](qint64 position) {
        Voice* v = voiceOf(layerId, player);
        if (!v || !v->loading || position <= 0 || !v->playing)
            return;
        // Both flags are cleared before setPosition, so a position signal it raises finds loading
        // false and returns. The volume comes back after the seek, which keeps the start of the
        // file from being heard.
        v->needsSeek = false;
        v->loading = false;
        player->setPosition(v->target);
        v->output->setVolume(v->volume);
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, layerId, player](QMediaPlayer::Error, const QString&) {
        Voice* v = voiceOf(layerId, player);
        if (!v)
            return;
        Q_EMIT errorOccurred(v->name + QStringLiteral(": ") + player->errorString());
    });
}

void AnimationAudioController::sync(const ProjectDocument& document, const std::string& compositionId,
                                    std::int64_t timeUs, bool playing)
{
    State& state = *m_state;
    if (compositionId != state.compositionId) {
        // Voices are keyed by layer id alone, so those of the previous composition must go before
        // any layer of the new one is looked up.
        for (auto& [id, voice] : state.voices)
            deleteVoicePlayer(voice.player, voice.output);
        state.voices.clear();
        state.warned.clear();
        state.compositionId = compositionId;
        state.wasPlaying = false;
    }

    std::set<std::string> active;
    const AnimationAuthoring* authoring = document.animationAuthoring.get();
    const AnimationComposition* composition = nullptr;
    if (authoring) {
        for (const AnimationComposition& candidate : authoring->compositions) {
            if (candidate.id == compositionId) {
                composition = &candidate;
                break;
            }
        }
    }
    if (composition) {
        // One solo layer anywhere in the composition silences the others, even at a time when the
        // solo layer itself is not playing.
        bool solo = false;
        for (const AnimationLayer& layer : composition->layers)
            solo = solo || layer.solo;
        for (const AnimationLayer& layer : composition->layers) {
            const AnimationAsset* asset = nullptr;
            for (const AnimationAsset& candidate : authoring->assets) {
                if (candidate.id == layer.assetId) {
                    asset = &candidate;
                    break;
                }
            }
            // The time range excludes its end: a layer starting at 2 s and lasting 3 s sounds at 2
            // s but not at 5 s. Writing the volume test as a negation also rejects NaN.
            if (!asset || !asset->hasAudio || !layer.visible || !layer.audioEnabled || !(layer.audioVolume > 0) ||
                (solo && !layer.solo) || timeUs < layer.startUs || timeUs >= layer.startUs + layer.durationUs)
                continue;
            if (!mediaValid(*asset)) {
                if (state.warned.insert(layer.id).second)
                    Q_EMIT errorOccurred(QStringLiteral("Audio media is missing or was replaced: %1")
                                             .arg(QString::fromStdString(asset->name)));
                continue;
            }
            // Layers are taken in composition order, so the first eight audible ones win. The rest
            // never enter `active`, and the sweep at the end removes voices they had before.
            if (active.size() >= MaxVoices) {
                if (state.warned.insert(VoiceLimitKey).second)
                    Q_EMIT errorOccurred(QStringLiteral(
                        "Preview supports up to 8 simultaneous audio tracks. Reduce overlapping tracks."));
                break;
            }
            active.insert(layer.id);
            Voice& voice = state.voices[layer.id];
            voice.name = QString::fromStdString(asset->name);
            if (!voice.player) {
                voice.player = new QMediaPlayer(this);
                voice.player->setObjectName(QStringLiteral("AnimationAudioPlayer"));
                voice.output = new QAudioOutput(this);
                voice.player->setAudioOutput(voice.output);
                connectVoice(layer.id, voice);
            }
            // At 5,000,000 us, a layer starting at 2,000,000 with a source offset of 500,000 gives
            // a target of 3500 ms in the file.
            voice.target = (timeUs + layer.sourceOffsetUs - layer.startUs) / 1000;
            voice.playing = playing;
            const QString path = QString::fromStdString(asset->path);
            bool sameSource = true;
            if (voice.path != path) {
                voice.needsSeek = true;
                // Set before setSource, so a handler that runs during the change already sees the
                // voice as loading.
                voice.loading = true;
                voice.player->stop();
                voice.path = path;
                voice.player->setSource(QUrl::fromLocalFile(path));
                sameSource = false;
            }
            voice.volume = static_cast<float>(layer.audioVolume);
            voice.output->setVolume(voice.loading ? 0.0f : voice.volume);
            if (audioVoiceNeedsSeek(sameSource, playing, state.wasPlaying, voice.player->position(), voice.target))
                voice.needsSeek = true;
            playOrPause(voice.player, playing);
            // When this test fails, needsSeek stays set and a signal handler or a later sync does
            // the seek.
            if (voice.needsSeek && !voice.loading && voice.player->isSeekable()) {
                voice.needsSeek = false;
                voice.player->setPosition(voice.target);
            }
        }
    }

    for (auto it = state.voices.begin(); it != state.voices.end();) {
        if (active.count(it->first)) {
            ++it;
            continue;
        }
        deleteVoicePlayer(it->second.player, it->second.output);
        it = state.voices.erase(it);
    }
    // Stored only now because the loop above compares against the state of the previous sync.
    state.wasPlaying = playing;
}

void AnimationAudioController::pauseAll()
{
    // The players and their sources are kept. Clearing wasPlaying makes the next sync seek each
    // voice to its target instead of accepting a small drift.
    for (auto& [id, voice] : m_state->voices) {
        voice.playing = false;
        if (voice.player)
            voice.player->pause();
    }
    m_state->wasPlaying = false;
}

} // namespace orvane
