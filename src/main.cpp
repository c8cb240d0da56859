// Orvane: design tool for pixel-LED lighting installations.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvane"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
