// Picking one cloud video through a modal workspace window.
#pragma once

#include <QString>

class QWidget;

namespace orvane {

class CloudClient;

// Runs a workspace window in video-pick mode over `parent` that downloads the chosen video into
// `folder`; the video's local path when the window was accepted, else an empty text.
QString pickCloudVideo(CloudClient& client, QWidget* parent, const QString& folder);

} // namespace orvane
