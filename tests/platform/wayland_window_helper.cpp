// Shows one Qt window with a chosen Wayland app_id, prints "shown" once the
// compositor has shown it, and keeps it until killed.
//
//   wayland_window_helper APP_ID

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

class Window : public QRasterWindow {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
    }
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !announced_) {
            announced_ = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }

  private:
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wayland_window_helper APP_ID\n");
        return 2;
    }
    // Qt's Wayland platform sends this as the toplevel's app_id.
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    QGuiApplication app(argc, argv);
    Window window;
    window.resize(320, 240);
    window.show();
    return app.exec();
}
