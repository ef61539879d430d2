// The painted icons: sizes, transparency outside the shapes and the colours at
// pixels that tell the shapes apart.
#include "common/test_main.h"
#include "ui/painted_icons.h"

#include <QImage>
#include <QPixmap>

#include <functional>

using namespace qw;

using IconMaker = std::function<QIcon()>;
Q_DECLARE_METATYPE(IconMaker)

namespace {

// Renders an icon at the one size it offers and converts it to ARGB32, so qRed, qGreen and qBlue
// read unpremultiplied channels even where alpha is partial. An icon that offers no size or
// several sizes gives a null image rather than a guessed size.
QImage picture(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.size() != 1) return {};
    return icon.pixmap(sizes.first()).toImage().convertToFormat(QImage::Format_ARGB32);
}

// True only for a fully opaque pixel whose three channels each lie within 2 of the expected
// colour. The tolerance absorbs rounding in the painting: 0x0076d5 still matches blue 0x0078d4,
// with differences of 0, 2 and 1. An antialiased edge pixel with alpha below 255 never matches.
bool opaque_colour(const QImage& img, int x, int y, QRgb expected) {
    const QColor c = img.pixelColor(x, y);
    const QColor e = QColor::fromRgb(expected);
    return c.alpha() == 255 && qAbs(c.red() - e.red()) <= 2 && qAbs(c.green() - e.green()) <= 2 &&
           qAbs(c.blue() - e.blue()) <= 2;
}

// Failure text naming the coordinates and the colour found there as #AARRGGBB, so a failing row
// shows what was painted instead.
QString describe(const QImage& img, int x, int y) {
    return QStringLiteral("pixel (%1,%2) is %3").arg(x).arg(y).arg(img.pixelColor(x, y).name(QColor::HexArgb));
}

}  // namespace

// Each slot with a _data twin runs once per row of that table. The rows fetch a factory and call
// it, so every check paints a fresh icon.
class TestPaintedIcons : public QObject {
    Q_OBJECT
private slots:
    // Each factory is paired with its expected square edge: 24 for the five larger icons and 16
    // for the five playback controls.
    void shape_and_size_data() {
        QTest::addColumn<IconMaker>("make");
        QTest::addColumn<int>("size");
        QTest::newRow("video") << IconMaker(create_video_icon) << 24;
        QTest::newRow("image") << IconMaker(create_image_icon) << 24;
        QTest::newRow("fade in") << IconMaker(create_fade_in_icon) << 24;
        QTest::newRow("fade out") << IconMaker(create_fade_out_icon) << 24;
        QTest::newRow("cross fade") << IconMaker(create_cross_fade_icon) << 24;
        QTest::newRow("play") << IconMaker(create_play_icon) << 16;
        QTest::newRow("pause") << IconMaker(create_pause_icon) << 16;
        QTest::newRow("stop") << IconMaker(create_stop_icon) << 16;
        QTest::newRow("volume") << IconMaker(create_volume_icon) << 16;
        QTest::newRow("mute") << IconMaker(create_mute_icon) << 16;
    }
    // The icon must offer exactly one square size, and its pixmap must match that size at device
    // pixel ratio 1. Painting must also repeat exactly, and the result must carry an alpha
    // channel.
    void shape_and_size() {
        QFETCH(IconMaker, make);
        QFETCH(int, size);
        const QIcon icon = make();
        // Exactly one size is required, because picture() returns a null image for any other
        // count.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(size, size)});
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        QCOMPARE(pixmap.size(), QSize(size, size));
        // A ratio of 1 keeps the pixel coordinates used by the other tests equal to logical ones.
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        // Painted the same way every time.
        QCOMPARE(picture(make()), picture(icon));
        // Without an alpha channel the transparency checks elsewhere could never see alpha 0.
        QVERIFY(pixmap.hasAlphaChannel());
    }

    // Each row gives a point and either -1 or a 0xRRGGBB colour that must be painted opaque within
    // the tolerance of opaque_colour.
    void pixels_data() {
        QTest::addColumn<IconMaker>("make");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("colour");  // -1: fully transparent
        // A real colour here is a non-negative 24-bit value, so -1 cannot collide with one.
        const int none = -1;
        const int white = 0xffffff, blue = 0x0078d4, green = 0x107c41, frame = 0x444444, red = 0xff5555;
        auto row = [](const char* name, IconMaker m, QPoint p, int c) { QTest::newRow(name) << m << p << c; };
        // The video rows sample the picture area, its right end at x = 20 (already frame),
        // perforations on the top and bottom rows, and frame pixels between and below them.
        row("video picture area", create_video_icon, {12, 12}, blue);
        row("video picture area corner", create_video_icon, {4, 7}, blue);
        row("video picture area ends", create_video_icon, {20, 12}, frame);
        row("video top perforation", create_video_icon, {2, 2}, white);
        row("video top perforation, last", create_video_icon, {23, 4}, white);
        row("video bottom perforation", create_video_icon, {18, 21}, white);
        row("video between perforations", create_video_icon, {5, 3}, frame);
        row("video frame below perforation", create_video_icon, {12, 5}, frame);
        // The image rows cover the paper, the hill, the sun and a frame pixel at the top edge,
        // outside the paper.
        row("image paper", create_image_icon, {4, 4}, 0xe1e1e1);
        row("image hill", create_image_icon, {9, 18}, green);
        row("image sun", create_image_icon, {15, 7}, 0xffb900);
        row("image frame outside paper", create_image_icon, {12, 0}, 0x333333);
        // Fade in has a blue left half, a green right half and a white shaft on rows 11 and 12.
        // Its arrow head is on the right only, and rows 1 and 22 are transparent bands.
        row("fade in left half", create_fade_in_icon, {4, 6}, blue);
        row("fade in right half", create_fade_in_icon, {20, 6}, green);
        row("fade in shaft", create_fade_in_icon, {10, 11}, white);
        row("fade in shaft lower row", create_fade_in_icon, {10, 12}, white);
        row("fade in head", create_fade_in_icon, {16, 10}, white);
        row("fade in no left head", create_fade_in_icon, {7, 10}, blue);
        row("fade in band above", create_fade_in_icon, {12, 1}, none);
        row("fade in band below", create_fade_in_icon, {12, 22}, none);
        // Fade out mirrors the head to the left, so (16,10) shows the green half.
        row("fade out head", create_fade_out_icon, {7, 10}, white);
        row("fade out no right head", create_fade_out_icon, {16, 10}, green);
        row("fade out band above", create_fade_out_icon, {0, 0}, none);
        row("fade out band below", create_fade_out_icon, {23, 23}, none);
        // Both cross fade strokes are white near the centre, and (6,12) shows blue, so no
        // horizontal shaft runs there.
        row("cross fade centre", create_cross_fade_icon, {11, 11}, white);
        row("cross fade other stroke", create_cross_fade_icon, {10, 13}, white);
        row("cross fade no shaft", create_cross_fade_icon, {6, 12}, blue);
        row("cross fade band below", create_cross_fade_icon, {5, 23}, none);
        // The play triangle ends before x = 14 and leaves row 0 clear at x = 4.
        row("play body", create_play_icon, {6, 8}, white);
        row("play past the tip", create_play_icon, {14, 8}, none);
        row("play above", create_play_icon, {4, 0}, none);
        // The pause bars cover x = 5 and x = 10 with a transparent gap at x = 8.
        row("pause left bar", create_pause_icon, {5, 8}, white);
        row("pause gap", create_pause_icon, {8, 8}, none);
        row("pause right bar", create_pause_icon, {10, 8}, white);
        // On the diagonal, the stop square covers 3 to 12 inclusive; 2 and 13 are transparent.
        row("stop square", create_stop_icon, {3, 3}, white);
        row("stop square end", create_stop_icon, {12, 12}, white);
        row("stop outside", create_stop_icon, {13, 13}, none);
        row("stop outside top", create_stop_icon, {2, 2}, none);
        // The volume waves start right of x = 11 on the centre row and do not reach the top rows
        // near x = 10.
        row("volume speaker", create_volume_icon, {3, 8}, white);
        row("volume between speaker and waves", create_volume_icon, {11, 8}, none);
        row("volume no top of the circles", create_volume_icon, {10, 2}, none);
        row("volume no left wave above speaker", create_volume_icon, {10, 4}, none);
        // Mute paints the speaker and both cross strokes red and has no waves.
        row("mute speaker", create_mute_icon, {3, 8}, red);
        row("mute cross", create_mute_icon, {12, 6}, red);
        row("mute cross other stroke", create_mute_icon, {13, 7}, red);
        row("mute no waves", create_mute_icon, {15, 12}, none);
    }
    // A negative colour checks only that alpha is 0, so the colour channels of a transparent pixel
    // are ignored. Any other colour must be opaque within tolerance.
    void pixels() {
        QFETCH(IconMaker, make);
        QFETCH(QPoint, at);
        QFETCH(int, colour);
        const QImage img = picture(make());
        if (colour < 0) QVERIFY2(qAlpha(img.pixel(at)) == 0, qPrintable(describe(img, at.x(), at.y())));
        else QVERIFY2(opaque_colour(img, at.x(), at.y(), QRgb(colour)), qPrintable(describe(img, at.x(), at.y())));
    }

    // Only the two 24-pixel icons with a rounded frame are checked.
    void rounded_corners_stay_transparent_data() {
        QTest::addColumn<IconMaker>("make");
        QTest::newRow("video") << IconMaker(create_video_icon);
        QTest::newRow("image") << IconMaker(create_image_icon);
    }
    // Corner alpha below 96 still allows some antialiased coverage of the rounded frame but rules
    // out a square corner. The edge midpoints must be fully opaque.
    void rounded_corners_stay_transparent() {
        QFETCH(IconMaker, make);
        const QImage img = picture(make());
        for (const QPoint p : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 23), QPoint(23, 23)})
            QVERIFY2(qAlpha(img.pixel(p)) < 96, qPrintable(describe(img, p.x(), p.y())));
        // The edge midpoints are covered by the frame.
        for (const QPoint p : {QPoint(12, 0), QPoint(0, 12), QPoint(23, 12), QPoint(12, 23)})
            QVERIFY2(qAlpha(img.pixel(p)) == 255, qPrintable(describe(img, p.x(), p.y())));
    }

    // For each transition icon, rows 0, 1, 22 and 23 are fully transparent in all 24 columns, and
    // no pixel of row 2 reaches alpha 255.
    void transition_bands() {
        // The three factories share one function type, so the braced list deduces an
        // initializer_list of plain function pointers.
        for (const auto& make : {create_fade_in_icon, create_fade_out_icon, create_cross_fade_icon}) {
            const QImage img = picture(make());
            for (int x = 0; x < 24; ++x) {
                for (int y : {0, 1, 22, 23}) QVERIFY2(qAlpha(img.pixel(x, y)) == 0, qPrintable(describe(img, x, y)));
                // The outline's antialiasing only.
                QVERIFY2(qAlpha(img.pixel(x, 2)) < 255, qPrintable(describe(img, x, 2)));
            }
        }
    }

    // Each threshold sits below the fill's channel value: paper red 0xe1, hill green 0x7c and sun
    // red 0xff. Passing therefore shows a darker stroke drawn over the edge pixel.
    void image_shapes_carry_the_outline() {
        const QImage img = picture(create_image_icon());
        // Paper edge at x = 2: darker than the paper on its border pixel.
        QVERIFY2(qRed(img.pixel(2, 8)) < 0xd0, qPrintable(describe(img, 2, 8)));
        // Hill ridge from (9,11) to (15,17): its outline darkens the pixel on the edge.
        QVERIFY2(qGreen(img.pixel(12, 14)) < 0x70, qPrintable(describe(img, 12, 14)));
        // Sun outline: its left edge at x = 14 is darker than its fill.
        QVERIFY2(qRed(img.pixel(14, 8)) < 0xd0, qPrintable(describe(img, 14, 8)));
        // The video icon's perforations and picture have no outline.
        const QImage film = picture(create_video_icon());
        // By contrast, the video icon's picture edge columns 4 and 19 and the perforation pixel
        // (2,4) carry their exact fill colours.
        QVERIFY(opaque_colour(film, 4, 16, 0x0078d4));
        QVERIFY(opaque_colour(film, 19, 16, 0x0078d4));
        QVERIFY(opaque_colour(film, 2, 4, 0xffffff));
    }

    // Columns 0 to 8 of all 16 rows must have equal alpha in both icons. Only alpha is compared,
    // because mute paints the speaker red and volume paints it white.
    void speaker_identical_in_volume_and_mute() {
        const QImage volume = picture(create_volume_icon());
        const QImage mute = picture(create_mute_icon());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x <= 8; ++x)
                QVERIFY2(qAlpha(volume.pixel(x, y)) == qAlpha(mute.pixel(x, y)), qPrintable(describe(mute, x, y)));
        // The waves are the right-hand side of their circles.
        QVERIFY2(qAlpha(volume.pixel(13, 8)) > 100, qPrintable(describe(volume, 13, 8)));
        QVERIFY2(qAlpha(volume.pixel(15, 8)) > 100, qPrintable(describe(volume, 15, 8)));
    }
};

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp.
QW_TEST_MAIN(TestPaintedIcons)
#include "test_painted_icons.moc"
