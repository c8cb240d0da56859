// The settings of one screen recording: display, region, folder, frame rate and sound sources.
#pragma once

#include <QAudioDevice>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

namespace orvane {

struct ScreenRecordingOptions {
    QPointer<QScreen> screen;
    QRect region;                // logical coordinates of `screen`, its top-left being (0, 0)
    QString outputDirectory;     // receives the finished MP4
    int fps = 25;                // 1..60
    int audioSampleRate = 48000; // 44100 or 48000
    bool systemAudio = true;
    bool microphone = false;
    QAudioDevice microphoneDevice;
};

} // namespace orvane
