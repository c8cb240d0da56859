// Where an interface text stands, for the few source texts whose English depends on it.
#pragma once

#include <QString>

namespace orvane {

// The cloud windows share the work area's texts, but a few source texts mean something else
// there ("撤销" undoes an edit beside the canvas and revokes a grant in the cloud windows; "退出"
// closes the program or signs out), so each place shows its own English for them. translateUiText
// and uiText without a place give the work area's.
enum class UiTextPlace { WorkArea, CloudWindows };

// translateUiText for a text standing in `place`.
QString translateUiText(const QString& text, bool english, UiTextPlace place);
// uiText for a text standing in `place`.
QString uiText(const char* source, UiTextPlace place);

} // namespace orvane
