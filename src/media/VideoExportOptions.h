// What an MP4 export writes (size, rate, quality, music, logo) and the rules for its target path.
#pragma once

#include <QString>

namespace orvane {

// A default record is a valid 1280 x 720, 25 FPS, high-quality, silent video without logo once
// outputPath is set.
struct VideoExportOptions {
    QString outputPath;
    int width = 1280;
    int height = 720;
    double fps = 25.0;
    bool highQuality = true; // constant quality 20 instead of 26, or twice the bitrate
    bool includeBaseImages = false;
    QString musicFile; // empty: a silent video
    bool loopMusic = false;
    double musicVolume = 1.0; // linear factor, 0..2
    int audioSampleRate = 48000;
    double musicDelay = 0.0; // seconds of silence before the music
    QString logoFile;        // a file or a ":/" resource; empty: no logo
    double logoWidthPercent = 14.0;
    double logoOpacity = 0.8;
    int logoCorner = 3; // 0 top left, 1 top right, 2 bottom left, 3 bottom right
};

// `path` followed by ".mp4" when it names a new file without any suffix; otherwise unchanged (also for
// folders, links, names ending in a separator or a dot).
QString ensureMp4Suffix(const QString& path);

// "" when `path` is an acceptable MP4 target, else the message to show. An existing regular file is
// acceptable; a link never is, so a target is never replaced through one.
QString checkMp4OutputPath(const QString& path);

// Whether a chosen logo file is small enough to decode safely and readable: a regular file of at most
// 16 MiB whose image header gives a size of at most 16,000,000 pixels. Only the header is read.
bool isAcceptableLogoFile(const QString& path);

} // namespace orvane
