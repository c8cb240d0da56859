// The interface language flag and the run-time language switch.
#include "i18n/UiLanguage.h"

#include "i18n/CatalogueTranslator.h"
#include "i18n/LanguageRefresh.h"
#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguageState.h"
#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace orvane {

namespace {

// Turns null by itself when the translator is destroyed, so the next applyUiLanguage creates and
// installs a new one.
QPointer<CatalogueTranslator> translatorHandle;
// Constant-initialised, so a renderer may be registered from another file's static initialiser
// before main, whatever order those run in.
std::atomic<UiLanguageRenderer> widgetRenderer{nullptr};

// Only a widget application shows texts; a core application just keeps the flag.
QCoreApplication* widgetApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The class is tested by name, which keeps this code free of the widgets library.
    return app && app->inherits("QApplication") ? app : nullptr;
}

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
    // Stored before any rendering. A queued applyUiLanguage reads the flag when it runs, so after
    // two quick switches from another thread both renders show the last language.
    uiLanguageFlag().store(english, std::memory_order_release);
    QCoreApplication* app = widgetApplication();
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
    // If building throws, nothing below runs: no translator is installed and no window is
    // rendered, and a later call tries again.
    builtInUiCatalogue();
    QCoreApplication* app = widgetApplication();
    if (!app)
        return;
    if (!translatorHandle) {
        // Must come before the load below, which reads its file from this resource set.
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
    if (const UiLanguageRenderer render = widgetRenderer.load(std::memory_order_acquire))
        render();
}

void setUiLanguageRenderer(UiLanguageRenderer renderer)
{
    widgetRenderer.store(renderer, std::memory_order_release);
}

void installLanguageRefresh(QObject* owner, std::function<void()> callback)
{
    if (!owner || !callback)
        return;
    // Each call adds a filter of its own, so installing twice on one owner runs both callbacks per
    // event.
    owner->installEventFilter(new LanguageRefresh(owner, std::move(callback)));
}

} // namespace orvane
