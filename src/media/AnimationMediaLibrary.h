// The file-level services of the animation media library: reading files into asset records and
// collecting the files of assets into one folder.
#pragma once

#include "jobs/GenerationControl.h"
#include "model/AnimationAsset.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orvane {

// The outcome of a media library task. Cancelled: no assets and no error.
struct AnimationMediaResult {
    std::vector<AnimationAsset> assets; // in input order
    QString error;                      // empty on success
};

// One asset record per path, probed as a still image, a video (with its sound) or an audio file. A file the
// library already holds (same canonical path) gives its existing record without being probed; a file given
// twice gives one record. The first failure empties the result and stops. Never throws.
AnimationMediaResult inspectAnimationMedia(const QStringList& paths, const std::vector<AnimationAsset>& existing,
                                           GenerationControl& control);

// Copies the file of every asset into `destination` as "<id>-<file name>" (nothing is copied for a file
// already there) and returns the records pointing at the copies with their new size and time. The
// control's total is the number of assets and completed follows each one. A cancel leaves no partial
// file and returns an empty result. Throws std::runtime_error; copies already made stay.
AnimationMediaResult collectAnimationMedia(const std::vector<AnimationAsset>& assets, const QString& destination,
                                           GenerationControl& control);

} // namespace orvane
