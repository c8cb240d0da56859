// Shared by the recording benchmarks: a silent recording of one region of the primary screen, and where its
// end is kept.
#pragma once

#include "recording/ScreenRecordingService.h"

#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QString>

namespace orvane::bench {

// The options of a recording of `region` of the primary screen at `fps` into `folder`, without sound.
inline ScreenRecordingOptions silentRecording(QRect region, int fps, const QString& folder)
{
    ScreenRecordingOptions options;
    options.screen = QGuiApplication::primaryScreen();
    options.region = region;
    options.outputDirectory = folder;
    options.fps = fps;
    options.systemAudio = false;
    return options;
}

// Keeps the saved file's path in `path` and a failure's text in `failure`, while `service` lives.
inline void keepEnd(ScreenRecordingService& service, QString& path, QString& failure)
{
    QObject::connect(&service, &ScreenRecordingService::saved, [&path](const QString& file) { path = file; });
    QObject::connect(&service, &ScreenRecordingService::failed, [&failure](const QString& text) { failure = text; });
}

} // namespace orvane::bench
