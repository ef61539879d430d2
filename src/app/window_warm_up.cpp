#include "app/window_warm_up.h"

#include "shell/helpers.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QThread>

namespace qw {

WindowWarmUp::WindowWarmUp() {
    _thread.reset(QThread::create([] {
        // Any image read loads all the image format plugins; the menu icon is
        // read again on the GUI thread anyway.
        QImageReader(get_asset_path(QStringLiteral("icons/menu.png"))).read();
        // The first measurement of a face fills the shared font database and
        // the fallback list of its family and style (bold is the same style).
        QFont font = QGuiApplication::font();
        QFontMetrics(font).height();
        font.setItalic(true);
        QFontMetrics(font).height();
    }));
    _thread->start();
}

WindowWarmUp::~WindowWarmUp() { _thread->wait(); }

}  // namespace qw
