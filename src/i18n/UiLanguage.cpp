// The interface language flag and the run-time language switch.
#include "i18n/UiLanguage.h"

#include "i18n/CatalogueTranslator.h"
#include "i18n/LanguageRefresh.h"
#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguageState.h"
#include "i18n/UiText.h"
#include "i18n/UiTextBindings.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace orvane {

namespace {

QPointer<CatalogueTranslator> translatorHandle;

} // namespace

std::atomic<bool>& uiLanguageFlag()
{
    static std::atomic<bool> english{false};
    return english;
}

CatalogueTranslator* installedCatalogueTranslator()
{
    return translatorHandle.data();
}

void setUiLanguage(bool english)
{
    uiLanguageFlag().store(english, std::memory_order_release);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        applyUiLanguage();
    else
        QMetaObject::invokeMethod(
            app, [] { applyUiLanguage(); }, Qt::QueuedConnection);
}

void applyUiLanguage()
{
    builtInUiCatalogue();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (!translatorHandle) {
        registerCloudUiResources();
        auto* translator = new CatalogueTranslator(app);
        if (!translator->qtTranslator().load(QStringLiteral(":/orvane/qtbase_zh_CN.qm"), QString(), QString(),
                                             QString()))
            recordMissingUiText(QStringLiteral("Cannot load standard dialog translations"));
        translatorHandle = translator;
        QCoreApplication::installTranslator(translator);
        // Qt's own dialogs, which the translator reaches, instead of the platform's.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    }
    // A refresh callback may close and delete a window while the others are still to come.
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> windows(topLevel.begin(), topLevel.end());
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
        if (window)
            retranslateUiTree(window);
    }
}

void installLanguageRefresh(QObject* owner, std::function<void()> callback)
{
    if (!owner || !callback)
        return;
    owner->installEventFilter(new LanguageRefresh(owner, std::move(callback)));
}

} // namespace orvane
