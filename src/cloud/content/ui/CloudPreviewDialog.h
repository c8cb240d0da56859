// The player of cloud project previews (inline or paged frames) and the viewer of image previews.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "cloud/content/CloudPreviewFormat.h"
#include "jobs/OwnedTasks.h"

#include <QDialog>
#include <QPixmap>
#include <QTimer>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace orvane {

class CloudClient;

class CloudPreviewDialog : public QDialog {
    Q_OBJECT
public:
    class Canvas;

    explicit CloudPreviewDialog(QWidget* parent = nullptr);

    // The client that serves frame pages; without one a paged preview is refused. It must outlive
    // the dialog.
    void setCloudClient(CloudClient* client) { m_client = client; }

    // On false `error` (when given) receives the Chinese source text of the failure.
    bool loadProjectPreview(const QString& path, QString* error);
    bool loadImagePreview(const QString& path, QString* error);

    void selectPattern(int index);
    void showFrame(int index);
    void togglePlayback();
    void advanceFrame();
    void requestPage(int frame);
    void applyFramePage(const CloudResponse& reply);

private:
    void stopWith(const QString& source);

    Canvas* m_canvas = nullptr;
    QComboBox* m_chooser = nullptr;
    QLabel* m_info = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QTimer m_timer;
    QPixmap m_image;
    CloudPreviewDocument m_document;
    QJsonArray m_frames; // the pattern's inline frames or the page held
    QByteArray m_decoded;
    int m_shownFrame = 0;
    int m_slotCount = 0;
    double m_fps = 30;
    bool m_imageMode = false;
    CloudClient* m_client = nullptr;
    QJsonArray m_durations;
    int m_frameCount = 0;
    int m_pageFirstFrame = -1; // -1: no page held
    int m_framesPerPage = 0;
    int m_requestedFrame = 0;
    int m_requestPattern = -1;
    int m_requestPageNumber = -1;
    bool m_pageRequestRunning = false;
    bool m_playing = false;
    // Last: a page request still running is canceled and ends before the rest of the dialog goes.
    OwnedTasks m_pageTasks;
};

} // namespace orvane
