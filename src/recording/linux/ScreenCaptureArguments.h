// The bundled ffmpeg's arguments that turn a screen grab into the numbered frames of a screen capture.
#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// What follows the grab's input: one raw BGRA frame per period of `fps` on the standard output, whatever the
// grab delivered: a late grab is filled in with the frame before, so a frame's number is its time. The rate
// is named, not taken from the input: ffmpeg guesses an input's rate from its first time stamps, and a grab
// that starts late on a busy machine delivers its first frames in a burst, which once made it twice the rate
// asked for and every frame twice (a video twice as long as the recording).
QStringList screenCaptureOutputArguments(int fps);

} // namespace orvane
