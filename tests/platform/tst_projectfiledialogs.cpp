// The platform's open dialog of a window: each open starts afresh (in the folder given, or choosing
// the file a start names, with the first filter and not the file picked before) and answers with the
// file chosen, or nothing when cancelled; the open and the save dialog go in a turn of their own.
#include "platform/ProjectFileDialogs.h"
#include "support/SettingsSandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace orvane;

namespace {

// What an open found in its dialog when it showed.
struct Shown {
    QString title;
    QString folder;
    QString filter;
    QStringList files;
};

// Answers the next file dialog that shows with `answer`, after noting what it showed.
void answerNextDialog(Shown& shown, std::function<void(QFileDialog&)> answer)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown, answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        shown = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->selectedNameFilter(),
                 dialog->selectedFiles()};
        answer(*dialog);
    });
    poll->start();
}

} // namespace

class TestProjectFileDialogs : public QObject {
    Q_OBJECT

    // The dialog keeps its state in the settings: of this process alone.
    QTemporaryDir settingsFolder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        testing::useSettingsFolder(settingsFolder.path());
    }

    void eachOpenStartsAfresh()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString first = dir.filePath(QStringLiteral("first.vqx"));
        const QString second = dir.filePath(QStringLiteral("sub/second.vqx"));
        for (const QString& file : {first, second}) {
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        const QString filter = QStringLiteral("Projects (*.vqx);;All files (*)");
        QWidget window;
        window.show();
        ProjectFileDialogs& dialogs = projectFileDialogs();

        Shown shown;
        answerNextDialog(shown, [&](QFileDialog& dialog) {
            dialog.selectNameFilter(QStringLiteral("All files (*)"));
            dialog.selectFile(first);
            static_cast<QDialog&>(dialog).accept();
        });
        QCOMPARE(dialogs.openFileName(&window, QStringLiteral("Open one"), dir.path(), filter), first);
        QCOMPARE(shown.title, QStringLiteral("Open one"));
        QCOMPARE(shown.folder, QDir(dir.path()).absolutePath());
        QCOMPARE(shown.filter, QStringLiteral("Projects (*.vqx)"));

        answerNextDialog(shown, [](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(dialogs.openFileName(&window, QStringLiteral("Open two"), dir.filePath(QStringLiteral("sub")), filter),
                 QString());
        QCOMPARE(shown.title, QStringLiteral("Open two"));
        QCOMPARE(shown.folder, QDir(dir.filePath(QStringLiteral("sub"))).absolutePath());
        QCOMPARE(shown.filter, QStringLiteral("Projects (*.vqx)"));
        QVERIFY(!shown.files.contains(first));

        answerNextDialog(shown, [](QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); });
        QCOMPARE(dialogs.openFileName(&window, QStringLiteral("Open three"), second, filter), second);
        QCOMPARE(shown.files, QStringList{second});
        QTRY_VERIFY(window.findChildren<QFileDialog*>().isEmpty());
    }

    // A dialog that goes takes its widgets and windows down and writes its state to the settings:
    // not in the turn in which the command goes on with the file chosen (an open shows its progress
    // there, a save its writing), but in one of its own, and without the window that asked, too.
    // Hidden until then, it no longer follows its folder's changes, which it would look up on the GUI
    // thread meanwhile. The save dialog answers the filter left selected, as before.
    void theDialogGoesInATurnOfItsOwn_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("withWindow");
        QTest::newRow("open of a window") << false << true;
        QTest::newRow("open without a window") << false << false;
        QTest::newRow("save of a window") << true << true;
        QTest::newRow("save without a window") << true << false;
    }
    void theDialogGoesInATurnOfItsOwn()
    {
        QFETCH(bool, save);
        QFETCH(bool, withWindow);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("one.vqx"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        QWidget window;
        window.show();
        QWidget* parent = withWindow ? &window : nullptr;
        const QString filter = QStringLiteral("Projects (*.vqx);;All files (*)");

        Shown shown;
        QPointer<QFileDialog> shownDialog;
        answerNextDialog(shown, [&](QFileDialog& dialog) {
            shownDialog = &dialog;
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            dialog.selectNameFilter(QStringLiteral("All files (*)"));
            dialog.selectFile(file);
            static_cast<QDialog&>(dialog).accept();
        });
        QString selectedFilter;
        const QString chosen =
            save
                ? projectFileDialogs().saveFileName(parent, QStringLiteral("Save"), dir.path(), filter, &selectedFilter)
                : projectFileDialogs().openFileName(parent, QStringLiteral("Open"), dir.path(), filter);
        QCOMPARE(chosen, file);
        if (save)
            QCOMPARE(selectedFilter, QStringLiteral("All files (*)"));
        QVERIFY(!shownDialog.isNull());
        QVERIFY(!shownDialog->isVisible());
        const auto* files = shownDialog->findChild<QFileSystemModel*>();
        QVERIFY(files != nullptr);
        QVERIFY(files->testOption(QFileSystemModel::DontWatchForChanges));
        QTRY_VERIFY(shownDialog.isNull());
    }
};

ORVANE_TEST_MAIN(TestProjectFileDialogs)
#include "tst_projectfiledialogs.moc"
