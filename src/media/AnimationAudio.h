// Audio of animation media: probing and a peak waveform, decoding to float PCM, and mixing clips into a
// stereo float WAVE file.
#pragma once

#include "jobs/GenerationControl.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QAudioBuffer;

namespace orvane {

// What a media file holds of sound.
struct AnimationAudioInfo {
    bool hasAudio = false;
    bool hasVideo = false;        // a video stream that is not an attached cover picture
    std::int64_t durationUs = 0;  // 0 without audio
    std::vector<double> waveform; // 1024 peaks in [0, 1] with audio, else empty
};

// One source of a mix.
struct VideoAudioClip {
    QString path;
    double sourceOffsetSeconds = 0; // finite, not negative
    double startSeconds = 0;        // in the mix; finite, not negative
    double durationSeconds = 0;     // finite, above 0
    double volume = 1;              // linear gain, 0 to 2
};

inline constexpr int AudioWaveformBins = 1024;

// Whether the file has audio and a real video stream, how long the audio lasts (1 ms to 1 hour) and
// its waveform from an 8000 Hz mono decode. A file without audio returns at once. Reads only the
// control's cancel flag. Throws std::runtime_error with the user's message.
AnimationAudioInfo inspectAnimationAudio(const QString& path, GenerationControl& control);

// Adds decoded mono samples to the waveform: sample n (counting from `index`, which advances for every
// sample, also a skipped one) lands in bin n x 1024 / expected, clamped to the last bin; each bin keeps the
// largest min(|sample|, 1). Samples that are not finite are skipped.
void addWaveformSamples(std::vector<double>& bins, std::int64_t& index, std::int64_t expected, const float* samples,
                        std::int64_t count);

// Decodes the file to interleaved 32-bit float PCM at `sampleRate` and `channels` with the platform's
// decoder, on the calling thread, handing every buffer to `callback`. Throws std::runtime_error ("Canceled.",
// a time-out, the decoder's own error text, or the callback's exception text).
void decodeAudioPcm(const QString& path, int sampleRate, int channels, std::atomic<bool>& cancel,
                    const std::function<void(const QAudioBuffer&)>& callback);

// Writes a stereo 32-bit float WAVE file of round(durationSeconds x sampleRate) frames at `outputPath` and adds
// every clip into it at its start with its volume (no limiting). Throws std::runtime_error.
void mixAnimationAudio(const std::vector<VideoAudioClip>& clips, double durationSeconds, const QString& outputPath,
                       std::atomic<bool>& cancel, int sampleRate);

} // namespace orvane
