// The yardstick for the app's idle cost: an empty Qt 6 GUI program with one
// 1 s timer that does nothing, on the same display.

#include <QGuiApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(1000);
    return app.exec();
}
