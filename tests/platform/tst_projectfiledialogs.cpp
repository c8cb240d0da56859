// The platform's open dialog of a window: each open starts afresh (in the folder given, or choosing
// the file a start names, with the first filter and not the file picked before) and answers with the
// file chosen, or nothing when cancelled; the open and the save dialog go in a turn of their own.
// An open dialog made ahead for a command is made hidden, with its window (laid out and placed as
// it shows, its backing store and its completion list's window made) and without making its
// parent's widgets native, once the GUI thread is idle; the command's open shows that very dialog
// when it asks for what it was made for and a dialog of its own otherwise (another folder, title or
// filter, or settings another dialog wrote since), never the same one twice at once; once answered
// another is made; one never shown goes leaving the settings as it found them, and goes with its
// parent.
#include "platform/ProjectFileDialogs.h"
#include "support/SettingsSandbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBackingStore>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using namespace orvane;

namespace {

// What an open found in its dialog when it showed.
struct Shown {
    QPointer<QFileDialog> dialog;
    QString title;
    QString folder;
    QString filter;
    QStringList filters;
    QStringList files;
    QStringList history;
    QPoint position;
};

// Long enough for an answer to close its dialog on a busy machine in a sanitized build.
constexpr int AnswerTakenWithin = 60000;

// Answers the next file dialog that shows, other than `besides`, with `answer`, after noting what
// it showed.
void answerNextDialog(Shown& shown, std::function<void(QFileDialog&)> answer, const QFileDialog* besides = nullptr)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown, besides, answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == besides || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        shown = {dialog,
                 dialog->windowTitle(),
                 dialog->directory().absolutePath(),
                 dialog->selectedNameFilter(),
                 dialog->nameFilters(),
                 dialog->selectedFiles(),
                 dialog->history(),
                 dialog->pos()};
        const QPointer<QFileDialog> answered(dialog);
        answer(*dialog);
        if (answered.isNull())
            return;
        // An answer the dialog did not take would leave the open waiting in the dialog for ever:
        // the test fails on what the open returns instead.
        QTimer::singleShot(AnswerTakenWithin, answered, [dialog = answered] {
            if (dialog && dialog->isVisible()) {
                qWarning("the file dialog did not take its answer; rejected");
                dialog->reject();
            }
        });
    });
    poll->start();
}

// Chooses `file` in `dialog` as typing it would. selectFile() leaves the name field as it is while
// the field has the focus, which a dialog made ahead, shown at once, may already have given it:
// the answer would then accept nothing.
void chooseFile(QFileDialog& dialog, const QString& file)
{
    dialog.selectFile(file);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setText(file);
}

// Making a dialog ahead, and the second of idleness before it, in a sanitized build on a busy
// machine.
constexpr int MadeWithin = 20000;

// The dialog of `window` made ahead and not shown, or null.
QFileDialog* heldDialog(const QWidget& window)
{
    for (QFileDialog* dialog : window.findChildren<QFileDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The file dialogs' settings of the user, as Qt's dialogs read and write them.
QVariantMap dialogSettings()
{
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.beginGroup(QStringLiteral("FileDialog"));
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// A shown window over a folder with a project file in it, its open dialog prepared.
struct Prepared {
    Prepared()
    {
        QFile made(file());
        made.open(QIODevice::WriteOnly);
        window.show();
        projectFileDialogs().prepareOpenFileName(&window, [this] { return request; });
    }

    QString file() const { return folder.filePath(QStringLiteral("one.vqx")); }

    QString open(const FileDialogRequest& asked)
    {
        return projectFileDialogs().openFileName(&window, asked.title, asked.directory, asked.filter);
    }

    QTemporaryDir folder;
    FileDialogRequest request{QStringLiteral("Open"), folder.path(), QStringLiteral("Projects (*.vqx);;All files (*)")};
    QWidget window;
};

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
            chooseFile(dialog, first);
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
            chooseFile(dialog, file);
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

    void theOpenShowsTheDialogMadeAhead()
    {
        Prepared prepared;
        auto* sibling = new QWidget(&prepared.window);
        sibling->show();
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, MadeWithin);
        const QPointer<QFileDialog> held = heldDialog(prepared.window);
        QVERIFY(held->testAttribute(Qt::WA_WState_Created));
        QVERIFY(held->windowHandle() != nullptr);
        QVERIFY(!sibling->testAttribute(Qt::WA_NativeWindow));
        // Laid out, placed and with its backing store as it shows, and its completion list's window
        // made too.
        const QPoint placed = held->pos();
        QVERIFY(held->backingStore() != nullptr);
        QCOMPARE(held->backingStore()->size(), held->size());
        auto* name = held->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr && name->completer() != nullptr);
        QVERIFY(name->completer()->popup()->testAttribute(Qt::WA_WState_Created));

        Shown shown;
        answerNextDialog(shown, [&](QFileDialog& dialog) {
            chooseFile(dialog, prepared.file());
            static_cast<QDialog&>(dialog).accept();
        });
        QCOMPARE(prepared.open(prepared.request), prepared.file());
        QVERIFY(shown.dialog == held);
        QCOMPARE(shown.position, placed);
        QCOMPARE(shown.folder, QDir(prepared.folder.path()).absolutePath());
        QCOMPARE(shown.title, prepared.request.title);
        QCOMPARE(shown.filter, QStringLiteral("Projects (*.vqx)"));

        // The answered one goes and another is made for the next open.
        QTRY_VERIFY_WITH_TIMEOUT(shown.dialog.isNull() && heldDialog(prepared.window) != nullptr, 2 * MadeWithin);
    }

    // What the dialog made ahead was not made for: the open makes one of its own, as it would
    // without, and the one held is replaced once the open's dialog was answered.
    void anotherRequestGetsADialogOfItsOwn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another folder") << "folder";
        QTest::newRow("another title") << "title";
        QTest::newRow("another filter") << "filter";
        QTest::newRow("settings written since") << "settings";
    }
    void anotherRequestGetsADialogOfItsOwn()
    {
        QFETCH(QString, change);
        Prepared prepared;
        QTemporaryDir otherFolder;
        QVERIFY(otherFolder.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, MadeWithin);
        const QPointer<QFileDialog> held = heldDialog(prepared.window);

        FileDialogRequest asked = prepared.request;
        if (change == QLatin1String("folder"))
            asked.directory = otherFolder.path();
        else if (change == QLatin1String("title"))
            asked.title = QStringLiteral("Open another");
        else if (change == QLatin1String("filter"))
            asked.filter = QStringLiteral("Drawings (*.dxf)");
        else
            QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
                .setValue(QStringLiteral("FileDialog/history"),
                          QStringList{QUrl::fromLocalFile(otherFolder.path()).toString()});

        Shown shown;
        answerNextDialog(shown, [](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(prepared.open(asked), QString());
        QVERIFY(!shown.dialog.isNull());
        QVERIFY(shown.dialog != held);
        QCOMPARE(shown.folder, QDir(asked.directory).absolutePath());
        QCOMPARE(shown.title, asked.title);
        QCOMPARE(shown.filters, asked.filter.split(QStringLiteral(";;")));
        if (change == QLatin1String("settings"))
            QVERIFY(shown.history.contains(QDir::toNativeSeparators(otherFolder.path())));

        // The dialog answered wrote the settings as it went: the one held no longer matches them.
        QTRY_VERIFY_WITH_TIMEOUT(held.isNull() && heldDialog(prepared.window) != nullptr, 3 * MadeWithin);
    }

    // A dialog made ahead reads the settings, and would write them as it goes (what it read, and
    // its start folder as one visited), over what a dialog shown meanwhile wrote.
    void oneNeverShownLeavesTheSettingsAsFound()
    {
        Prepared prepared;
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, MadeWithin);
        const QPointer<QFileDialog> held = heldDialog(prepared.window);

        // A dialog of another command, in another folder.
        QTemporaryDir otherFolder;
        QVERIFY(otherFolder.isValid());
        Shown shown;
        answerNextDialog(shown, [](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(projectFileDialogs().saveFileName(&prepared.window, QStringLiteral("Save"), otherFolder.path(),
                                                   QStringLiteral("Projects (*.vqx)")),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(shown.dialog.isNull(), MadeWithin);
        const QVariantMap written = dialogSettings();
        QVERIFY(written.value(QStringLiteral("history"))
                    .toStringList()
                    .contains(QUrl::fromLocalFile(otherFolder.path()).toString()));

        QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), 2 * MadeWithin);
        QCOMPARE(dialogSettings(), written);
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, 2 * MadeWithin);
    }

    // An open asked for while the dialog made ahead shows gets one of its own.
    void notShownTwiceAtOnce()
    {
        Prepared prepared;
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, MadeWithin);
        const QPointer<QFileDialog> held = heldDialog(prepared.window);

        Shown outer;
        Shown inner;
        QString innerChosen = QStringLiteral("not asked");
        answerNextDialog(outer, [&](QFileDialog& first) {
            answerNextDialog(
                inner, [](QFileDialog& second) { second.reject(); }, &first);
            innerChosen = prepared.open(prepared.request);
            first.reject();
        });
        QCOMPARE(prepared.open(prepared.request), QString());
        QVERIFY(outer.dialog == held);
        QVERIFY(!inner.dialog.isNull());
        QVERIFY(inner.dialog != outer.dialog);
        QCOMPARE(innerChosen, QString());
    }

    // Goes with its parent, and is not made at all once the parent went before.
    void goesWithItsParent()
    {
        QPointer<QFileDialog> held;
        {
            Prepared prepared;
            QTRY_VERIFY_WITH_TIMEOUT(heldDialog(prepared.window) != nullptr, MadeWithin);
            held = heldDialog(prepared.window);
        }
        QVERIFY(held.isNull());

        int asked = 0;
        {
            QWidget window;
            window.show();
            projectFileDialogs().prepareOpenFileName(&window, [&asked] {
                ++asked;
                return FileDialogRequest{QStringLiteral("Open"), QDir::tempPath(), QString()};
            });
        }
        // Made after the one of the window gone would have been.
        Prepared later;
        QTRY_VERIFY_WITH_TIMEOUT(heldDialog(later.window) != nullptr, MadeWithin);
        QCOMPARE(asked, 0);
    }
};

ORVANE_TEST_MAIN(TestProjectFileDialogs)
#include "tst_projectfiledialogs.moc"
