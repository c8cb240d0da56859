// A fatal error shows its box once and ends the event loop with exit code 1.
#include "platform/FatalError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace orvane;

// Raises two fatal errors while the event loop runs and checks that one box appears and the loop
// returns 1. A repeating timer plays the user: it ticks inside the box's own modal loop, records
// the texts and presses OK. The results are compared once exec() has returned.
class TestFatalError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxThenExitCodeOne()
    {
        QStringList seen;
        int boxes = 0;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                seen << box->windowTitle() << box->text();
                // A check that fails here returns from the lambda only, before the click, so the
                // box stays open and the next tick counts it again.
                QCOMPARE(box->icon(), QMessageBox::Critical);
                QCOMPARE(box->buttons().size(), 1);
                QVERIFY(!box->defaultButton());
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start();
        QVERIFY(!fatalErrorRequested());
        // Raised before the loop runs, as a canvas does while the window is first shown.
        QTimer::singleShot(0, [] {
            stopWithFatalError(QStringLiteral("Orvane requires a working OpenGL 3.3 Core context."));
            stopWithFatalError(QStringLiteral("Orvane could not create OpenGL buffers."));
        });
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 1);
        QVERIFY(fatalErrorRequested());
        QCOMPARE(boxes, 1);
        // Each box adds two strings, so a second box would make four.
        QCOMPARE(seen, (QStringList{QStringLiteral("Orvane fatal error"),
                                    QStringLiteral("Orvane requires a working OpenGL 3.3 Core context.")}));
    }
};

ORVANE_TEST_MAIN(TestFatalError)
#include "tst_fatalerror.moc"
