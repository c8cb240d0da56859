// Small widget and painting helpers shared by the workspace window's pages and delegates.
#pragma once

#include <QString>

class QLabel;
class QPainter;
class QRect;
class QWidget;

namespace orvane {

// A plain-text, word-wrapped label; the object name is set only when one is given.
QLabel* makeCloudLabel(const QString& text, QWidget* parent, const char* objectName = nullptr);

// The picture of an asset without a cover: a dark gradient with a line drawing of the kind
// ("project" star, "video" frame with play triangle, "image" picture, anything else a chip).
void paintAssetPlaceholder(QPainter* painter, const QRect& rect, const QString& kind);

} // namespace orvane
