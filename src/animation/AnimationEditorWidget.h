// The animation editor: compositions of layers and keys, played and captured into effects.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>

namespace orvane {

class CloudClient;
class ProjectSession;

// This build holds the editor's frame only: no composition is listed or played yet, so the
// editor shows an empty area and captures nothing.
class AnimationEditorWidget : public QWidget {
    Q_OBJECT
public:
    // `pickCloudMedia` returns the local path of a chosen cloud media file (empty when none);
    // `toolIcon` paints the tool icon of an action code.
    AnimationEditorWidget(ProjectSession* session, QWidget* parent, std::function<QString(QWidget*)> pickCloudMedia,
                          std::function<QIcon(int)> toolIcon, CloudClient* cloud);

    QString currentCompositionId() const { return m_compositionId; }
    bool isEnglish() const { return m_english; }

    void selectComposition(const QString& compositionId);
    void captureToComposite();
    void pause();
    void applyLanguage(bool english);

Q_SIGNALS:
    void captureCommitted(quint64 effectId);

private:
    ProjectSession* m_session;
    std::function<QString(QWidget*)> m_pickCloudMedia;
    std::function<QIcon(int)> m_toolIcon;
    CloudClient* m_cloud;
    QString m_compositionId;
    bool m_english = false;
};

} // namespace orvane
