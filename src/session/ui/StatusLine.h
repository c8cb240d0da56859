// The work area's one visible status line: messages with an optional timeout, failures marked.
#pragma once

#include "session/ui/FittedLineLabel.h"

class QTimer;

namespace orvane {

// A message longer than the line's room ends in "…", and its tool tip shows it whole, so the line
// gives way to the controls beside it.
class StatusLine : public FittedLineLabel {
    Q_OBJECT
public:
    // `idleText` is the Chinese source text shown when no message is up.
    StatusLine(const QString& idleText, QWidget* parent);

    // Shows `source` (a Chinese source text, possibly filled in) in the current language, bound
    // so that a language switch renders it again. A positive timeout brings the idle text back
    // after that many milliseconds; 0 keeps the message until the next one.
    void showMessage(const QString& source, int timeoutMs = 0);
    // The same, marked as a failure ("statusKind" = "warning").
    void showFailure(const QString& source, int timeoutMs = 0);
    // Shows a text as it is (no translation), e.g. a message composed from other messages or an
    // error text that must reach the user unchanged.
    void showLiteral(const QString& text, int timeoutMs = 0, bool failure = false);
    // Back to the idle text.
    void clearMessage();
    // A failure still on the line gives way to the idle text; other messages stay.
    void clearFailure();

    bool showsFailure() const { return m_failure; }
    // "warning" while a failure is shown, "message" otherwise; the style sheet colours by it.
    QString statusKind() const;

private:
    void setFailure(bool failure);
    void arm(int timeoutMs);

    QString m_idleText;
    QTimer* m_timer = nullptr;
    bool m_failure = false;
};

} // namespace orvane
