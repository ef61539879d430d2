// Each style of cross-fade as a viewer sees it at the middle of the blend, in
// both engines and in the whole-video preview. The first picture has four
// coloured quarters and the second is blue, so which colour shows in each
// quarter of the frame tells a wipe from a slide and each one's direction.
#include "common/test_main.h"
#include "project/queue_entry.h"
#include "project/transition_style.h"
#include "shell/log.h"
#include "stitch_e2e_helpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qw;

namespace {

// A pixel as a letter: R, Y, G (lime), W, B (blue) for the pure colours, M for
// red and blue half and half, D for dark, ? for anything else.
QChar letter(int r, int g, int b) {
    const struct {
        char name;
        int r, g, b;
    } colours[] = {{'R', 255, 0, 0}, {'Y', 255, 255, 0}, {'G', 0, 255, 0}, {'W', 255, 255, 255},
                   {'B', 0, 0, 255}, {'M', 128, 0, 128}};
    for (const auto& c : colours)
        if (std::max({std::abs(r - c.r), std::abs(g - c.g), std::abs(b - c.b)}) < 70) return QChar(c.name);
    if (std::max({r, g, b}) < 110) return QChar('D');
    return QChar('?');
}

// The letters of a small frame at the centres of its quarters (top left, top
// right, bottom left, bottom right), its middle and its top-left corner.
QString quarters(const SmallFrame& frame) {
    const QPoint points[] = {{16, 9}, {48, 9}, {16, 27}, {48, 27}, {32, 18}, {2, 2}};
    QString text;
    for (const QPoint& p : points)
        text += letter(frame.red(p.x(), p.y()), frame.green(p.x(), p.y()), frame.blue(p.x(), p.y()));
    return text;
}

// Expected letters match where the pattern has no '.'.
bool matches(const QString& seen, const QString& pattern) {
    if (seen.size() != pattern.size()) return false;
    for (qsizetype i = 0; i < seen.size(); ++i)
        if (pattern[i] != '.' && pattern[i] != seen[i]) return false;
    return true;
}

}  // namespace

class TestTransitionStylesE2E : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString quad_, blue_;

    // Stills of 1.5 s each with a 1 s cross-fade: the blend runs 0.5-1.5 s.
    QList<QueueEntry> queue(const QString& style) const {
        QueueEntry fade = transition_entry(QStringLiteral("cross_fade"), 1.0);
        fade.transition_style = style;
        return {image_entry(quad_, 1.5), fade, image_entry(blue_, 1.5)};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        init_logging(dir_.filePath("log"), false);
        quad_ = dir_.filePath("quad.png");
        blue_ = dir_.filePath("blue.png");
        make({"-f", "lavfi", "-i",
              "color=red:s=320x180,drawbox=x=160:y=0:w=160:h=90:color=yellow:t=fill,"
              "drawbox=x=0:y=90:w=160:h=90:color=lime:t=fill,drawbox=x=160:y=90:w=160:h=90:color=white:t=fill",
              "-frames:v", "1", quad_});
        make({"-f", "lavfi", "-i", "color=blue:s=320x180", "-frames:v", "1", blue_});
    }

    void style_at_the_middle_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("expected");
        // Quarters TL TR BL BR, the middle, the corner; '.' is not looked at.
        const std::pair<const char*, const char*> styles[] = {
            {"dissolve", "M....."},    {"wipe_left", "RBGB.."},  {"wipe_right", "BYBW.."},
            {"wipe_up", "RYBB.."},     {"wipe_down", "BBGW.."},  {"slide_left", "YBWB.."},
            {"slide_right", "BRBG.."}, {"slide_up", "GWBB.."},   {"slide_down", "BBRY.."},
            {"circle_open", "....BR"}, {"fade_black", "DDDDD."},
        };
        for (const char* engine : {"segment", "single-pass", "preview"})
            for (const auto& [style, expected] : styles)
                QTest::addRow("%s %s", engine, style) << QString(engine) << QString(style) << QString(expected);
    }
    void style_at_the_middle() {
        QFETCH(QString, engine);
        QFETCH(QString, style);
        QFETCH(QString, expected);
        QVERIFY(transition_style(style).value == style);
        StitchRequest request;
        request.entries = queue(style);
        request.output_file = dir_.filePath(engine + "-" + style + ".mp4");
        request.orientation = "landscape";
        request.frame_rate = 30;
        const SmallFrame frame = small_frame(engine, request, 1.0);
        QVERIFY2(frame.error.isEmpty(), qPrintable(frame.error));
        const QString seen = quarters(frame);
        QVERIFY2(matches(seen, expected), qPrintable(seen + " seen, " + expected + " expected"));
    }
};

QW_TEST_MAIN(TestTransitionStylesE2E)
#include "test_transition_styles_e2e.moc"
