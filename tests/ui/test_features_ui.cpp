// The window's side of the output options a queue may use: the square and
// 4:5 shapes, even loudness, the clips' sound under the soundtrack, the
// overlay seen before stitching (against a frame the stitch burned), and the
// trim dialog on a real clip.
#include "common/test_main.h"
#include "common/window_parts.h"
#include "project/audio_track_settings.h"
#include "project/framing.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"
#include "ui/overlay_preview.h"
#include "ui/trim_dialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace qw;
using qw::test::ui;

namespace {

QByteArray run_ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0) qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// The bounding box of the pixels of a gray frame that pass `keep`, inside `area`.
template <class Keep>
QRect bounds(const QByteArray& gray, int width, const QRect& area, Keep keep) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (keep(quint8(gray.at(y * width + x)))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The two sliders' positions, start first.
QPair<int, int> slider_values(const TrimDialog& dialog) {
    return {dialog.start_slider->value(), dialog.end_slider->value()};
}

// Waits for a picture of `end` among those reported (and not yet cleared).
bool wait_for_picture(QSignalSpy& shown, TrimDialog::Side end) {
    const auto arrived = [&] {
        for (const auto& args : shown)
            if (args.at(0).value<TrimDialog::Side>() == end) return true;
        return false;
    };
    for (QElapsedTimer clock; !clock.isValid() || clock.elapsed() < 30000;) {
        if (!clock.isValid()) clock.start();
        if (arrived()) return true;
        QTest::qWait(20);
    }
    return false;
}

// The frame of the markers clip a picture shows: frame n has video level
// 16 + 4n, in full-range RGB 4n * 255 / 219. -1 without a picture.
int marker_frame(const QLabel* picture) {
    const QImage image = picture->pixmap().toImage();
    if (image.isNull()) return -1;
    const int gray = qGray(image.pixel(image.width() / 2, image.height() / 2));
    return int(std::lround(gray * 219.0 / 255.0 / 4.0));
}

// An ffmpeg in `tools` that writes its process id into `pids` and then hangs,
// as on a stalled share.
bool stall_ffmpeg(const QTemporaryDir& tools, const QString& pids) {
    if (!QDir().mkpath(pids)) return false;
    QFile script(tools.filePath("ffmpeg"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pids) + "'/$$\nexec sleep 30\n");
    script.close();
    return QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Whether the keyboard focus is in `w` (a field's focus is in its text editor).
bool has_focus(const QWidget* w) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == w || w->isAncestorOf(focus));
}

QString rect_text(const QRectF& r) {
    return QString("(%1, %2) to (%3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

}  // namespace

class TestFeaturesUi : public QObject {
    Q_OBJECT
private slots:
    void still_preview_framing_data() {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QColor>("side");  // what the frame shows beside the picture
        QTest::newRow("fit") << FIT_FRAMING << QColor(Qt::black);
        QTest::newRow("fill") << FILL_FRAMING << QColor(Qt::red);
        QTest::newRow("blur") << BLUR_FRAMING << QColor(150, 0, 0);  // the red, darkened
    }
    void still_preview_framing() {
        // A red portrait picture with a white stripe in a landscape frame, as
        // the still preview and a playing clip show it.
        QFETCH(QString, framing);
        QFETCH(QColor, side);
        QImage picture(90, 160, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QPainter(&picture).fillRect(30, 0, 30, 160, Qt::white);
        const QImage frame = output_frame_preview(picture, canvas_for("landscape"), QSize(320, 180), OverlayGeometry{},
                                                  framing);
        QCOMPARE(frame.size(), QSize(320, 180));
        for (const QPoint p : {QPoint(8, 20), QPoint(310, 160)}) {
            const QColor seen = frame.pixelColor(p);
            QVERIFY2(std::abs(seen.red() - side.red()) < 45 && seen.green() < 45 && seen.blue() < 45,
                     qPrintable(QString("%1 at %2,%3").arg(seen.name()).arg(p.x()).arg(p.y())));
        }
        QCOMPARE(frame.pixelColor(160, 90), QColor(Qt::white));
    }

    void initTestCase() {
        QVERIFY(dir_.isValid());
        init_logging(dir_.filePath("log"), false);
    }

    void orientation_menu_offers_square_and_4_5_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("header");
        QTest::newRow("square") << QString::fromUtf8("Square (1080×1080)") << "square" << 1.0
                                << QString::fromUtf8("Media Preview · 1080×1080 · 24 fps");
        QTest::newRow("4:5") << QString::fromUtf8("Vertical 4:5 (1080×1350)") << "portrait_4_5" << 0.8
                             << QString::fromUtf8("Media Preview · 1080×1350 · 24 fps");
    }
    void orientation_menu_offers_square_and_4_5() {
        QFETCH(QString, item);
        QFETCH(QString, value);
        QFETCH(double, ratio);
        QFETCH(QString, header);
        QuiltwickWindow w;
        const QList<QAction*> actions = ui(w).orientation_menu()->actions();
        QCOMPARE(actions.size(), 4);
        QAction* chosen = nullptr;
        for (QAction* a : actions)
            if (a->text() == item) chosen = a;
        QVERIFY2(chosen, qPrintable(item));
        chosen->trigger();
        QCOMPARE(w.orientation(), value);
        QCOMPARE(ui(w).preview_container()->ratio(), ratio);
        QCOMPARE(ui(w).part<QLabel>("preview_header")->text(), header);
        for (QAction* a : actions) QCOMPARE(a->isChecked(), a == chosen);
        // Back to portrait: only its mark.
        actions.first()->trigger();
        for (QAction* a : actions) QCOMPARE(a->isChecked(), a == actions.first());
        QCOMPARE(w.orientation(), QStringLiteral("portrait"));
    }

    void even_loudness_is_a_remembered_menu_option() {
        QuiltwickWindow w;
        auto* action = ui(w).part<QAction>("action_even_loudness");
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        QVERIFY(ui(w).main_menu()->actions().contains(action));
        action->trigger();
        QuiltwickWindow again;
        QVERIFY(ui(again).part<QAction>("action_even_loudness")->isChecked());
        ui(again).part<QAction>("action_even_loudness")->trigger();
    }

    void soundtrack_panel_holds_the_clip_sound_levels() {
        QuiltwickWindow w;
        // Off by default: the soundtrack replaces the clips' sound.
        QVERIFY(w.soundtrack_mix().is_default());
        auto* clips = ui(w).part<QSpinBox>("spin_clips_volume");
        auto* ducking = ui(w).part<QCheckBox>("check_ducking");
        QCOMPARE(clips->text(), QStringLiteral("Off"));
        QVERIFY(!ducking->isEnabled());
        clips->setValue(80);
        QVERIFY(ducking->isEnabled());
        ducking->setChecked(true);
        ui(w).part<QSpinBox>("spin_soundtrack_volume")->setValue(50);
        SoundtrackMix mix = w.soundtrack_mix();
        QCOMPARE(mix.clips_volume, 0.8);
        QCOMPARE(mix.volume, 0.5);
        QVERIFY(mix.ducking);
        // Ducking means nothing without the clips' sound.
        clips->setValue(0);
        QVERIFY(!w.soundtrack_mix().ducking);
        w.set_soundtrack_mix(SoundtrackMix{});
        QVERIFY(w.soundtrack_mix().is_default());
    }

    void overlay_warning_when_the_text_is_wider_than_the_frame() {
        QuiltwickWindow w;
        w.show();
        auto* warning = ui(w).part<QLabel>("overlay_warning");
        QCOMPARE(warning->text(), QStringLiteral("The text is wider than the video and will be cut off"));
        const QString medium = QString("Summer on the coast with friends");  // ~ 800 px at 48 px
        const double width = overlay_geometry(medium, get_system_font_name(), {1080, 1080}).text_width;
        QVERIFY2(width > 600 && width < 1080, qPrintable(QString::number(width)));
        ui(w).overlay_text_edit()->setText(medium);
        QVERIFY(!warning->isVisible());
        ui(w).overlay_text_edit()->setText(medium + " " + medium);
        QVERIFY(warning->isVisible());
        // The same text fits a landscape frame and not a square one.
        const QString long_text = medium + " " + medium;
        const OverlayGeometry landscape = overlay_geometry(long_text, get_system_font_name(), {1920, 1080});
        QVERIFY(!landscape.cut_off && landscape.text_width > 1080);
        ui(w).action_landscape()->trigger();
        ui(w).overlay_text_edit()->setText(long_text);
        QVERIFY(!warning->isVisible());
        ui(w).orientation_menu()->actions().at(2)->trigger();  // square
        QVERIFY(warning->isVisible());
    }

    // The preview's box and text stand where the stitch burns them: a gray
    // still stitched with the overlay, the box found by its darkened pixels and
    // the text by its white ones.
    void overlay_preview_matches_the_stitched_frame_data() {
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QString>("text");
        QTest::newRow("landscape") << "landscape" << "Quiltwick overlay: Hg 42";
        QTest::newRow("portrait") << "portrait" << "Summer trip";
        QTest::newRow("square, cut off") << "square" << "A very long caption that cannot fit a square frame at all";
    }
    void overlay_preview_matches_the_stitched_frame() {
        QFETCH(QString, orientation);
        QFETCH(QString, text);
        const Canvas canvas = canvas_for(orientation);
        // Gray of the frame's own shape: no black bands to mistake for the box.
        const QString still = dir_.filePath(orientation + ".png");
        run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                    QString("color=c=0x808080:s=%1x%2").arg(canvas.width / 10).arg(canvas.height / 10), "-frames:v",
                    "1", still});
        const QString out = dir_.filePath(orientation + ".mp4");
        StitchRequest request;
        request.entries = queue_entries_from_data({QVariantMap{{"type", "image"}, {"path", still}, {"duration", 0.5}}});
        request.output_file = out;
        request.orientation = orientation;
        request.overlay_text = text;
        StitchWorker worker(request);
        QSignalSpy finished(&worker, &StitchWorker::stitch_finished);
        worker.start();
        QVERIFY(finished.wait(120000));
        worker.wait();
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));

        const QByteArray gray = run_ffmpeg({"-v", "error", "-ss", "0.2", "-i", out, "-frames:v", "1", "-f", "rawvideo",
                                            "-pix_fmt", "gray", "-"});
        QCOMPARE(gray.size(), qsizetype(canvas.width) * canvas.height);
        const QRect lower(0, canvas.height / 2, canvas.width, canvas.height / 2);
        // Gray 128 is 64 under the half-black box, white text is near 235.
        const QRect burned_box = bounds(gray, canvas.width, lower, [](int y) { return y < 100 || y > 170; });
        const QRect burned_ink = bounds(gray, canvas.width, lower, [](int y) { return y > 170; });

        const OverlayGeometry g = overlay_geometry(text, get_system_font_name(), canvas);
        const QRectF frame(0, 0, canvas.width, canvas.height);
        const QRectF box = g.box.intersected(frame);
        const QRectF ink = g.ink.intersected(frame);
        const QString report = QString("box burned %1, computed %2\nink burned %3, computed %4")
                                   .arg(rect_text(burned_box), rect_text(box), rect_text(burned_ink), rect_text(ink));
        qInfo().noquote() << report;
        constexpr double tolerance = 4.0;
        QVERIFY2(std::abs(burned_box.left() - box.left()) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(burned_box.right() + 1 - box.right()) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(burned_box.top() - box.top()) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(burned_box.bottom() + 1 - box.bottom()) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(burned_ink.top() - ink.top()) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(burned_ink.bottom() + 1 - ink.bottom()) <= tolerance, qPrintable(report));
        if (!g.cut_off) {
            QVERIFY2(std::abs(burned_ink.left() - ink.left()) <= tolerance + 4, qPrintable(report));
            QVERIFY2(std::abs(burned_ink.right() + 1 - ink.right()) <= tolerance + 4, qPrintable(report));
        }
        QCOMPARE(g.cut_off, orientation == "square");

        // The preview draws the same at half scale: gray around the box, dark
        // inside its border, gray again above it.
        QImage picture(canvas.width / 10, canvas.height / 10, QImage::Format_RGB32);
        picture.fill(QColor(128, 128, 128));
        const QImage preview = output_frame_preview(picture, canvas, QSize(canvas.width / 2, canvas.height / 2), g);
        QCOMPARE(preview.size(), QSize(canvas.width / 2, canvas.height / 2));
        // Inside the box's border (10 px, 5 at half scale), where no text is drawn.
        const int mid_y = int(box.top() / 2) + 2;
        const int left = int(std::max(box.left(), 0.0) / 2);
        QVERIFY(std::abs(qGray(preview.pixel(left + 2, mid_y)) - 64) <= 8);
        QVERIFY(std::abs(qGray(preview.pixel(int(box.center().x() / 2), int(box.top() / 2) - 3)) - 128) <= 8);
        if (!g.cut_off) QVERIFY(std::abs(qGray(preview.pixel(left - 4, mid_y)) - 128) <= 8);
    }

    void trim_dialog_on_a_clip() {
        TrimDialog dialog(markers_clip(), 2.0, 0.5, std::nullopt);
        QCOMPARE(dialog.start_spin->maximum(), 2.0);
        QCOMPARE(dialog.end_spin->maximum(), 2.0);
        QCOMPARE(dialog.end_spin->value(), 2.0);
        for (QSlider* slider : {dialog.start_slider, dialog.end_slider}) QCOMPARE(slider->maximum(), 2000);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{500, 2000}));
        QVERIFY(dialog.points().start && !dialog.points().end);

        // Each field moves its own slider and each slider its own field; the
        // other end stays.
        dialog.end_spin->setValue(1.5);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{500, 1500}));
        dialog.end_slider->setValue(1200);
        QCOMPARE(dialog.end_spin->value(), 1.2);
        QCOMPARE(dialog.start_spin->value(), 0.5);
        QVERIFY(dialog.length_label->text().contains("0.7s of 2.0s"));
        dialog.start_slider->setValue(800);
        QCOMPARE(dialog.start_spin->value(), 0.8);
        QCOMPARE(dialog.end_spin->value(), 1.2);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{800, 1200}));

        // The end cannot pass the start: the minimum gap is the one way an end
        // moves the other end's field and slider.
        dialog.end_spin->setValue(0.3);
        QCOMPARE(dialog.start_spin->value(), 0.2);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{200, 300}));
        TrimPoints p = dialog.points();
        QVERIFY(p.end && *p.end - p.start.value_or(0.0) >= 0.1 - 1e-9);
        // A start dragged to the clip's end stops short of it; the end goes to the clip's end.
        dialog.start_slider->setValue(2000);
        QCOMPARE(dialog.start_spin->value(), 1.9);
        QCOMPARE(dialog.end_spin->value(), 2.0);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{1900, 2000}));
        dialog.end_slider->setValue(0);
        QCOMPARE(dialog.end_spin->value(), 0.1);
        QCOMPARE(dialog.start_spin->value(), 0.0);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{0, 100}));
        p = dialog.points();
        QVERIFY(p.end && *p.end - p.start.value_or(0.0) >= 0.1 - 1e-9);

        // The start picture shows the frame at the start (frame 15 at 0.5 s).
        dialog.start_spin->setValue(0.5);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        QVERIFY(wait_for_picture(shown, TrimDialog::Side::Start));
        QVERIFY2(std::abs(marker_frame(dialog.start_picture) - 15) <= 1,
                 qPrintable(QString::number(marker_frame(dialog.start_picture))));
        QCOMPARE(dialog.start_picture->accessibleDescription(), QStringLiteral("Frame at 0.50 s"));
    }

    // Each end's picture box has the clip's shape, and its picture has as many
    // pixels as the box has on the screen (at 200 % too: this function runs
    // again with QT_SCALE_FACTOR=2).
    void trim_pictures_take_the_clip_shape_data() {
        QTest::addColumn<QSize>("frame");
        QTest::newRow("landscape") << QSize(320, 180);
        QTest::newRow("portrait") << QSize(180, 320);
    }
    void trim_pictures_take_the_clip_shape() {
        QFETCH(QSize, frame);
        const QString clip = dir_.filePath(QString("shape_%1x%2.mp4").arg(frame.width()).arg(frame.height()));
        run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                    QString("testsrc2=s=%1x%2:r=30:d=2").arg(frame.width()).arg(frame.height()), "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", clip});
        TrimDialog dialog(clip, 2.0, std::nullopt, std::nullopt);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 30000);
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        for (QLabel* picture : {dialog.start_picture, dialog.end_picture}) {
            const QSize box = picture->size();
            const QString report = QString("box %1x%2 for a %3x%4 clip")
                                       .arg(box.width()).arg(box.height()).arg(frame.width()).arg(frame.height());
            QCOMPARE(std::max(box.width(), box.height()), 240);
            QVERIFY2(std::abs(box.width() * frame.height() - box.height() * frame.width()) <=
                         2 * std::max(frame.width(), frame.height()),
                     qPrintable(report));
            const qreal ratio = picture->devicePixelRatioF();
            if (!scale.isEmpty()) QCOMPARE(ratio, scale.toDouble());
            const QPixmap pixmap = picture->pixmap();
            QVERIFY2(!pixmap.isNull(), qPrintable(picture->text()));
            QCOMPARE(pixmap.devicePixelRatio(), ratio);
            // The whole box is picture, at the screen's pixels.
            const QSizeF shown_size = pixmap.deviceIndependentSize();
            QVERIFY2(std::abs(shown_size.width() - box.width()) <= 2 &&
                         std::abs(shown_size.height() - box.height()) <= 2,
                     qPrintable(report + QString(", picture %1x%2").arg(shown_size.width()).arg(shown_size.height())));
        }
    }

    // By keyboard: the labels' mnemonics reach the fields, Tab goes along
    // each end's field and slider, and a slider's keys move its own end (and
    // picture) only, the other end only when the minimum gap pushes it.
    void trim_dialog_by_keyboard() {
        TrimDialog dialog(markers_clip(), 2.0, 0.5, std::nullopt);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 30000);
        shown.clear();

        QTest::keyClick(&dialog, Qt::Key_E, Qt::AltModifier);
        QVERIFY(has_focus(dialog.end_spin));
        QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
        QVERIFY(has_focus(dialog.start_spin));
        const QList<QWidget*> order{dialog.start_slider, dialog.end_spin, dialog.end_slider,
                                    dialog.button_box->button(QDialogButtonBox::Ok),
                                    dialog.button_box->button(QDialogButtonBox::Cancel)};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(has_focus(next), qPrintable(next->accessibleName() + next->objectName()));
        }

        // The start slider: a page on, a step on. The end stays, and so does its picture.
        dialog.start_slider->setFocus();
        QTest::keyClick(dialog.start_slider, Qt::Key_PageUp);
        QTest::keyClick(dialog.start_slider, Qt::Key_Right);
        QCOMPARE(dialog.start_spin->value(), 1.6);
        QCOMPARE(dialog.end_spin->value(), 2.0);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{1600, 2000}));
        QVERIFY(wait_for_picture(shown, TrimDialog::Side::Start));
        QVERIFY2(std::abs(marker_frame(dialog.start_picture) - 48) <= 1,
                 qPrintable(QString::number(marker_frame(dialog.start_picture))));
        QTest::qWait(300);
        QCOMPARE(shown.count(), 1);

        // The end slider a page back: 1.0 s pushes the start to 0.9 s.
        shown.clear();
        dialog.end_slider->setFocus();
        QTest::keyClick(dialog.end_slider, Qt::Key_PageDown);
        QCOMPARE(dialog.end_spin->value(), 1.0);
        QCOMPARE(dialog.start_spin->value(), 0.9);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{900, 1000}));
        QVERIFY(wait_for_picture(shown, TrimDialog::Side::Start));
        QVERIFY(wait_for_picture(shown, TrimDialog::Side::End));
        QCOMPARE(dialog.end_picture->accessibleDescription(), QStringLiteral("Frame at 1.00 s"));
        QVERIFY2(std::abs(marker_frame(dialog.start_picture) - 27) <= 1,
                 qPrintable(QString::number(marker_frame(dialog.start_picture))));

        // A field's keys move its slider.
        dialog.end_spin->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(dialog.end_spin->value(), 1.1);
        QCOMPARE(slider_values(dialog), (QPair<int, int>{900, 1100}));
    }

    // A screen reader announces every control the keyboard reaches, and the
    // pictures by what they show.
    void trim_dialog_controls_have_names() {
        TrimDialog dialog(dir_.filePath("no such clip.mp4"), 2.0, std::nullopt, std::nullopt);
        dialog.show();
        int focusable = 0;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            // A field's text editor passes its focus to the field (its proxy).
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || w->focusProxy()) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
            ++focusable;
        }
        QVERIFY(focusable >= 6);
        const QList<QPair<QWidget*, QString>> names{{dialog.start_spin, "Trim start"},
                                                    {dialog.end_spin, "Trim end"},
                                                    {dialog.start_slider, "Start position"},
                                                    {dialog.end_slider, "End position"},
                                                    {dialog.start_picture, "Picture at the start"},
                                                    {dialog.end_picture, "Picture at the end"}};
        for (const auto& [w, name] : names)
            QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), name);
        QVERIFY(!QAccessible::queryAccessibleInterface(dialog.length_label)->text(QAccessible::Name).isEmpty());
    }

    // In the window's dark theme the focused field or slider is framed: its
    // edge changes colour as the focus arrives.
    void trim_dialog_shows_the_focus() {
        QuiltwickWindow w;
        TrimDialog dialog(dir_.filePath("no such clip.mp4"), 2.0, std::nullopt, std::nullopt, &w);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QList<QWidget*> controls{dialog.start_spin, dialog.start_slider, dialog.end_spin, dialog.end_slider};
        const auto edge = [](QWidget* control) {
            const QImage image = control->grab().toImage();
            return image.pixelColor(0, image.height() / 2);
        };
        for (QWidget* control : controls) {
            dialog.button_box->button(QDialogButtonBox::Cancel)->setFocus();
            QTRY_VERIFY(!has_focus(control));
            const QColor unfocused = edge(control);
            control->setFocus();
            QTRY_VERIFY(has_focus(control));
            const QColor focused = edge(control);
            QVERIFY2(focused != unfocused,
                     qPrintable(control->accessibleName() + ": " + focused.name() + " either way"));
        }
    }

    // A clip ffmpeg cannot read: both ends say so instead of staying blank.
    void trim_dialog_says_when_a_frame_cannot_be_had() {
        const QString notes = dir_.filePath("notes.mp4");
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("just some text\n");
        }
        TrimDialog dialog(notes, 2.0, std::nullopt, std::nullopt);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 30000);
        for (QLabel* picture : {dialog.start_picture, dialog.end_picture}) {
            QCOMPARE(picture->text(), QStringLiteral("No picture"));
            QCOMPARE(picture->accessibleDescription(), QStringLiteral("No picture"));
            QVERIFY(picture->pixmap().isNull());
        }
    }

    // Closing the dialog ends the frame grabs still running: their ffmpeg is
    // killed and waited for before the dialog has closed.
    void closing_the_trim_dialog_ends_its_frame_grabs() {
        QTemporaryDir tools;
        const QString pids = tools.filePath("pids");
        QVERIFY(stall_ffmpeg(tools, pids));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        TrimDialog dialog(dir_.filePath("stalled.mp4"), 2.0, std::nullopt, std::nullopt);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        dialog.show();
        QTRY_COMPARE(QDir(pids).entryList(QDir::Files).size(), 2);  // both ends' grabs run
        // Waiting boxes say so, rather than stand black.
        for (QLabel* picture : {dialog.start_picture, dialog.end_picture}) {
            QCOMPARE(picture->text(), QString::fromUtf8("Loading…"));
            QCOMPARE(picture->accessibleDescription(), QString::fromUtf8("Loading…"));
        }
        QElapsedTimer clock;
        clock.start();
        dialog.reject();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        for (const QString& pid : QDir(pids).entryList(QDir::Files))
            QVERIFY2(!QFileInfo::exists("/proc/" + pid), "a frame grab outlived the dialog's close");
        QTest::qWait(100);
        QCOMPARE(shown.count(), 0);
    }

    // A new picture that is slow to come does not leave the old one standing
    // for a time the field no longer shows: "Loading…" replaces it.
    void a_slow_trim_picture_gives_way_to_loading() {
        TrimDialog dialog(markers_clip(), 2.0, std::nullopt, std::nullopt);
        QSignalSpy shown(&dialog, &TrimDialog::picture_shown);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 30000);
        QVERIFY(!dialog.start_picture->pixmap().isNull());

        QTemporaryDir tools;
        const QString pids = tools.filePath("pids");
        QVERIFY(stall_ffmpeg(tools, pids));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        dialog.start_slider->setValue(1000);
        QTRY_COMPARE(QDir(pids).entryList(QDir::Files).size(), 1);
        QTRY_COMPARE(dialog.start_picture->text(), QString::fromUtf8("Loading…"));
        QVERIFY(dialog.start_picture->pixmap().isNull());
        QVERIFY(!dialog.end_picture->pixmap().isNull());  // the end did not move
        dialog.reject();
        for (const QString& pid : QDir(pids).entryList(QDir::Files)) QVERIFY(!QFileInfo::exists("/proc/" + pid));
    }

private:
    // Frame markers: the centre of frame n is 16 + 4n, 30 fps, 2 s. Made once.
    QString markers_clip() {
        const QString clip = dir_.filePath("markers.mp4");
        if (!QFileInfo::exists(clip))
            run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=black:s=160x120:r=30:d=2,format=yuv420p,geq=lum='16+4*N':cb=128:cr=128", "-c:v",
                        "libx264", "-crf", "10", "-pix_fmt", "yuv420p", clip});
        return clip;
    }

    QTemporaryDir dir_;
};

QW_TEST_MAIN(TestFeaturesUi)
#include "test_features_ui.moc"
