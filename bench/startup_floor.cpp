// The floor for start-up time: a bare QMainWindow in a process that links the
// same Qt modules as Quiltwick, with the same first-paint probe. With
// "--with-player" the window also builds a media player with audio output and
// video widget, to show what the multimedia back end's start costs on its own.

#include "app/first_frame_grab.h"
#include "app/first_paint_probe.h"

#include <QApplication>
#include <QAudioOutput>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QVideoWidget>

int main(int argc, char** argv) {
    qw::bench_phase("main");
    QApplication app(argc, argv);
    qw::bench_phase("application");
    QMainWindow window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--with-player"))) {
        auto* player = new QMediaPlayer(&window);
        player->setAudioOutput(new QAudioOutput(&window));
        auto* video = new QVideoWidget;
        player->setVideoOutput(video);
        window.setCentralWidget(video);
    }
    window.resize(850, 500);
    qw::bench_phase("window");
    qw::install_first_paint_probe(&window);
    qw::install_first_frame_grab(&window);
    window.show();
    qw::bench_phase("shown");
    return app.exec();
}
