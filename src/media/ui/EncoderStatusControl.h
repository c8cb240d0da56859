// A control that can only work when video can be written: disabled, with the reason as its tip,
// once the encoder probe answers that it cannot.
#pragma once

class QWidget;

namespace orvane {

class VideoEncoderStatus;

// Applies the answer now when it is known, else when it comes (while `control` lives).
void followEncoderStatus(VideoEncoderStatus* status, QWidget* control);

} // namespace orvane
