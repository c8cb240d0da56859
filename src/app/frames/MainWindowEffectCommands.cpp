// Main window commands on whole effects: adding and deleting, and the failure box that every
// effect and frame command shares.
#include "app/MainWindow.h"

#include "i18n/UiText.h"
#include "app/MainWindowForm.h"

#include <QInputDialog>
#include <QMessageBox>

namespace orvane {

void MainWindow::showCommandFailure(const QString& title, const QString& error)
{
    QMessageBox::critical(this, title, translateUiText(error, uiLanguageIsEnglish()));
}

void MainWindow::addEffect()
{
    const int effectCount = static_cast<int>(session.document().effects.size());
    const QString defaultName = QStringLiteral("Effect %1").arg(effectCount + 1);
    bool accepted = false;
    const QString text =
        QInputDialog::getText(this, tr("添加效果"), tr("效果名称"), QLineEdit::Normal, defaultName, &accepted);
    if (!accepted)
        return;
    const QString name = text.trimmed();
    QString error;
    if (!session.addEffect(name, &error)) {
        showCommandFailure(tr("添加效果失败"), error);
        return;
    }
    refreshEffects(static_cast<int>(session.document().effects.size()) - 1, -1);
    // An empty name got the session's default, which is the name the box offered.
    showStatus(QStringLiteral("已添加效果：%1").arg(name.isEmpty() ? defaultName : name), 3000);
}

void MainWindow::deleteEffect()
{
    if (!currentEffectValid())
        return;
    const int index = currentEffectIndex();
    const EffectRecord& effect = session.document().effects[static_cast<std::size_t>(index)];
    const QString question =
        tr("确定删除“%1”及其%2帧吗？").arg(QString::fromStdString(effect.name), QString::number(effect.frames.size()));
    if (QMessageBox::question(this, tr("删除效果"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    QString error;
    if (!session.removeEffect(index, &error))
        showCommandFailure(tr("删除效果失败"), error);
}

} // namespace orvane
