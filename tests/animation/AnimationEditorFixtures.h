// What the tests of the animation editor's operations share: a canvas document of one composition,
// what its session holds after an operation, and the editor's status line.
#pragma once

#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiLanguage.h"
#include "model/ProjectDocument.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QLabel>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace orvane::animationtest {

inline const AnimationComposition& onlyComposition(const ProjectSession& session)
{
    return session.document().animationAuthoring->compositions.front();
}

inline const AnimationLayer* layerNamed(const ProjectSession& session, const std::string& id)
{
    for (const AnimationLayer& layer : onlyComposition(session).layers)
        if (layer.id == id)
            return &layer;
    return nullptr;
}

inline QStringList layerIds(const ProjectSession& session)
{
    QStringList ids;
    for (const AnimationLayer& layer : onlyComposition(session).layers)
        ids << QString::fromStdString(layer.id);
    return ids;
}

inline QString lastLabel(const ProjectSession& session)
{
    return session.undoStack().empty() ? QString() : session.undoStack().back().label;
}

// A 400 x 300 canvas document holding `composition` and `assets`.
inline ProjectDocument documentWith(AnimationComposition composition, std::vector<AnimationAsset> assets = {},
                                    int width = 400, int height = 300)
{
    ProjectDocument document = testing::canvasDocument(std::move(composition), width, height);
    document.mutableAnimationAuthoring().assets = std::move(assets);
    return document;
}

inline AnimationLayer keyed(AnimationLayer layer, AnimationPropertyIndex index, std::vector<AnimationKey> keys)
{
    layer.property(index).keys = std::move(keys);
    return layer;
}

// Operations pick their texts by the editor's flag, the status line by the interface language.
inline void useEnglish(AnimationEditorWidget& editor)
{
    setUiLanguage(true);
    editor.applyLanguage(true);
}

inline QString message(const AnimationEditorWidget& editor)
{
    return testing::childNamed<QLabel>(&editor, QStringLiteral("AnimationMessage"))->text();
}

} // namespace orvane::animationtest
