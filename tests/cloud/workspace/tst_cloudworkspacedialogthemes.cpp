// The workspace window's themes as drawn: the stored choice, the primary button's colours, the
// style sheet and rail icons after a switch, and a screenshot walk through the five themes.
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/CloudWorkspaceTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Pixels of `image` within `tolerance` of `colour` in every channel.
int countNear(const QImage& image, const QColor& colour, int tolerance = 0)
{
    // One format with straight alpha, so half-transparent edge pixels are compared by their own
    // colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Fully transparent pixels are left out, as their channels are usually zero and would
            // count as black. With tolerance 12 around #17212d (23, 33, 45), red may be 11 to 35,
            // green 21 to 45 and blue 33 to 57.
            if (pixel.alpha() > 0 && std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace

// The window takes its theme from the settings when it opens, so cases that need a certain theme
// or view store it before openWindow. Later changes go through the combo boxes, and the results
// are read back from the settings, the palette, the style sheet or grabbed pixels.
class TestCloudWorkspaceThemes : public WorkspaceWindowFixture {
    Q_OBJECT

    void chooseTheme(const QString& key)
    {
        auto* box = part<QComboBox>("cloudTheme");
        // The entry is found by its key and not its label, so this works in either language.
        // Setting the index sends the same change signal as a choice by the user; an unknown key
        // would give -1 and clear the selection.
        box->setCurrentIndex(box->findData(key));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init() { QVERIFY(startCase()); }
    void cleanup() { endCaseWithoutStrayBoxes(); }

    void noSettingDrawsTheDarkTheme()
    {
        QVERIFY(openWindow());
        QCOMPARE(part<QComboBox>("cloudTheme")->currentData().toString(), QStringLiteral("dark"));
        // Opening the window must not write the default, or a theme nobody chose would become a
        // stored choice.
        QVERIFY(!QSettings().contains(QStringLiteral("cloud/workspaceTheme")));
        const QImage upload = part<QPushButton>("Cloud_upload")->grab().toImage();
        // The accent fills the primary button; its text is the dark on-accent colour.
        QVERIFY(countNear(upload, QColor(QStringLiteral("#1686ed"))) > upload.width() * upload.height() / 3);
        // The tolerance lets in the smoothed edges of the letters, and more than five such pixels
        // are enough to show that text was drawn.
        QVERIFY(countNear(upload, QColor(QStringLiteral("#17212d")), 12) > 5);
    }

    void unknownStoredThemeShowsCompany()
    {
        // An unknown key falls back to "company", unlike a missing setting, which gives "dark".
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), QStringLiteral("pink"));
        QVERIFY(openWindow());
        QCOMPARE(part<QComboBox>("cloudTheme")->currentData().toString(), QStringLiteral("company"));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(QStringLiteral("#f3f6fb")));
        // The fallback is only shown; the stored value stays as it was.
        QCOMPARE(QSettings().value(QStringLiteral("cloud/workspaceTheme")).toString(), QStringLiteral("pink"));
    }

    void switchingThemeStoresAndRestyles()
    {
        QVERIFY(openWindow());
        chooseTheme(QStringLiteral("forest"));
        QCOMPARE(QSettings().value(QStringLiteral("cloud/workspaceTheme")).toString(), QStringLiteral("forest"));
        QVERIFY(window->styleSheet().contains(QStringLiteral("#486b55")));
        // Qt style sheets have no use for a dollar sign, so one left here would point to template
        // text that was not filled in.
        QVERIFY(!window->styleSheet().contains(u'$'));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(QStringLiteral("#f3f6f2")));
        QCOMPARE(window->palette().color(QPalette::HighlightedText), QColor(QStringLiteral("#ffffff")));
        const QListWidgetItem* item = part<QListWidget>("cloudNavigation")->item(0);
        // Drawn at twice the density, so thin strokes have more pixels in the pure colour for the
        // exact match below.
        const QImage icon = item->icon().pixmap(QSize(24, 24), 2.0).toImage();
        QVERIFY(countNear(icon, QColor(QStringLiteral("#293a2e"))) > 0);
        // The window opened in the dark theme, so a pixel of that colour would mean the icon was
        // not redrawn after the switch.
        QCOMPARE(countNear(icon, QColor(QStringLiteral("#e8e8e8"))), 0); // the dark theme's text
    }

    void strayInputKeepsTheRememberedChoice_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("kept"); // an entry with others before and after it
        QTest::addColumn<QString>("input");
        const struct {
            const char* box;
            const char* setting;
            const char* kept;
            const char* letters; // the start of other entries' English labels
        } boxes[] = {{"cloudTheme", "cloud/workspaceTheme", "blue", "c"},
                     {"cloudResourceView", "cloud/resourceView", "small", "l"}};
        for (const auto& box : boxes) {
            // Two boxes with four inputs each give eight rows. In the "letters" rows the word is
            // replaced by the letter to type, so "cloudTheme, letters" carries "c".
            for (const char* input : {"letters", "down", "end", "wheel"})
                QTest::addRow("%s, %s", box.box, input)
                    << QString::fromLatin1(box.box) << QString::fromLatin1(box.setting) << QString::fromLatin1(box.kept)
                    << (QByteArray(input) == "letters" ? QString::fromLatin1(box.letters) : QString::fromLatin1(input));
        }
    }

    // A box that has the keyboard gets keys meant for another place: typed letters (which pick an
    // entry by its first letters), arrows and the wheel leave the entry and the setting alone.
    void strayInputKeepsTheRememberedChoice()
    {
        QFETCH(QString, box);
        QFETCH(QString, setting);
        QFETCH(QString, kept);
        QFETCH(QString, input);
        // The letters to type are taken from the English labels and would match nothing useful in
        // Chinese.
        setUiLanguage(true);
        QSettings().setValue(setting, kept);
        QVERIFY(openWindow());
        QVERIFY(openSection(QStringLiteral("public"))); // a section whose list offers the view box
        auto* combo = part<QComboBox>(box);
        QCOMPARE(combo->currentData().toString(), kept);
        // Focus is what makes the case real: the box is where stray keys would land.
        combo->setFocus();
        if (input == QLatin1String("down")) {
            QTest::keyClick(combo, Qt::Key_Down);
        } else if (input == QLatin1String("end")) {
            QTest::keyClick(combo, Qt::Key_End);
        } else if (input == QLatin1String("wheel")) {
            const QPointF centre = QRectF(combo->rect()).center();
            // An angle delta of -120 is one wheel notch downwards, which by default moves a combo
            // box to the next entry.
            QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &wheel);
        } else {
            // What is left is a row with a letter, "c" or "l", typed as it stands.
            QTest::keyClicks(combo, input);
        }
        QCOMPARE(combo->currentData().toString(), kept);
        QCOMPARE(QSettings().value(setting).toString(), kept);
        // The input must not open the list either, where the next keys would move through its
        // entries.
        QVERIFY(!combo->view()->isVisible());
    }

    void aChoiceInTheOpenListIsKept_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("chosen"); // the second entry
        QTest::newRow("theme") << "cloudTheme"
                               << "cloud/workspaceTheme"
                               << "forest";
        QTest::newRow("view") << "cloudResourceView"
                              << "cloud/resourceView"
                              << "small";
    }

    // The list opens from the keyboard, and Return on an entry there chooses it: applied and kept.
    void aChoiceInTheOpenListIsKept()
    {
        QFETCH(QString, box);
        QFETCH(QString, setting);
        QFETCH(QString, chosen);
        // The view starts on another entry, so ending on "small" is a real change and not a
        // leftover.
        QSettings().setValue(QStringLiteral("cloud/resourceView"), QStringLiteral("list"));
        QVERIFY(openWindow());
        QVERIFY(openSection(QStringLiteral("public")));
        auto* combo = part<QComboBox>(box);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Space);
        // The keys that follow go to the list's view, so it has to be on screen first.
        QTRY_VERIFY(combo->view()->isVisible());
        // Home makes the start independent of the current entry: Home goes to the first and Down
        // to the second, which is "forest" for the theme and "small" for the view.
        QTest::keyClick(combo->view(), Qt::Key_Home);
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentData().toString(), chosen);
        QCOMPARE(QSettings().value(setting).toString(), chosen);
        // Only the theme row changes the palette; the colour is the window background that
        // switchingThemeStoresAndRestyles also expects for "forest".
        if (box == QLatin1String("cloudTheme"))
            QCOMPARE(window->palette().color(QPalette::Window), QColor(QStringLiteral("#f3f6f2")));
    }

    void screenshotWalk_data() { addWorkspaceThemeRows(); }

    void screenshotWalk()
    {
        QFETCH(QString, theme);
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        const QString folder = QCoreApplication::applicationDirPath();
        // The expected colour comes from the theme table itself, so the walk needs no list of
        // colours of its own.
        const QColor background(cloudWorkspaceTheme(theme).bg);

        QVERIFY(openWindow());
        QImage shot = window->grab().toImage();
        // The images land beside the test program, for example cloudworkspace_forest_guest.png,
        // and a failed save fails the case.
        QVERIFY(shot.save(folder + QStringLiteral("/cloudworkspace_%1_guest.png").arg(theme)));
        // The content column between the rail and the page, below the header.
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 12), background);
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), background);
        // The guest window is destroyed before the sign-in, so the second picture shows a window
        // that was opened with a member signed in.
        window.reset();

        QVERIFY(cloud.signIn());
        QVERIFY(openWindow());
        attachCommunications();
        // Makes sure the picture shows the contacts section and not the page the window opened on.
        QCOMPARE(window->currentSection(), QStringLiteral("contacts"));
        shot = window->grab().toImage();
        QVERIFY(shot.save(folder + QStringLiteral("/cloudworkspace_%1_contacts.png").arg(theme)));
    }
};

// As the test class is defined in this .cpp file, its moc output has to be included below for the
// program to link.
ORVANE_TEST_MAIN(TestCloudWorkspaceThemes)
#include "tst_cloudworkspacedialogthemes.moc"
