// Each style of cross-fade as a viewer sees it at the middle of the blend, in
// both engines and in the whole-video preview. The first picture has four
// coloured quarters and the second is blue, so which colour shows in each
// quarter of the frame tells a wipe from a slide and each one's direction.
#include "common/test_main.h"
#include "project/queue_entry.h"
#include "project/transition_style.h"
#include "shell/log.h"
#include "stitch/onepass_plan.h"
#include "stitch/onepass_preview.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"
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

// The letters of a 64×36 picture (bytes per pixel: 3 RGB or 4 BGRA) at the
// centres of its quarters (top left, top right, bottom left, bottom right),
// its middle and its top-left corner.
QString quarters(const QByteArray& picture, int bytes) {
    const QPoint points[] = {{16, 9}, {48, 9}, {16, 27}, {48, 27}, {32, 18}, {2, 2}};
    QString text;
    for (const QPoint& p : points) {
        const auto* px = reinterpret_cast<const uchar*>(picture.constData()) + (p.y() * 64 + p.x()) * bytes;
        text += bytes == 4 ? letter(px[2], px[1], px[0]) : letter(px[0], px[1], px[2]);
    }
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
        QByteArray picture;
        int bytes = 3;
        if (engine == "preview") {
            // The whole video from the blend's middle, as the window plays it.
            const std::vector<StitchClip> clips = build_clip_plan(queue(style));
            const std::vector<OnePassClipFacts> facts{{1.5, false}, {1.5, false}};
            OnePassPreviewRequest request;
            request.ffmpeg = "ffmpeg";
            request.entries = onepass_entries(clips, facts, 30.0);
            request.canvas = canvas_for("landscape");
            request.frame_rate_text = "30/1";
            request.start = 1.0;
            request.height = 36;
            request.video_output = dir_.filePath("preview-" + style + ".raw");
            const OnePassPreview preview = onepass_preview(request);
            QCOMPARE(preview.size.width, 64);
            const Run r = run(preview.command);
            QVERIFY2(r.exit_code == 0, qPrintable(r.err));
            picture = file_bytes(request.video_output).left(64 * 36 * 4);
            bytes = 4;
        } else {
            StitchRequest request;
            request.entries = queue(style);
            request.output_file = dir_.filePath(engine + "-" + style + ".mp4");
            request.orientation = "landscape";
            request.frame_rate = 30;
            StitchWorker worker(request);
            if (engine == "single-pass") worker.set_fast_stitch(true);
            const Outcome o = run_worker(worker);
            QVERIFY2(o.success, qPrintable(o.message));
            const QString raw = request.output_file + ".raw";
            const Run r = run({"ffmpeg", "-v", "error", "-y", "-i", request.output_file, "-ss", "1.0", "-frames:v", "1",
                               "-vf", "scale=64:36", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
            QVERIFY2(r.exit_code == 0, qPrintable(r.err));
            picture = file_bytes(raw);
        }
        QCOMPARE(picture.size(), qsizetype(64 * 36 * bytes));
        const QString seen = quarters(picture, bytes);
        QVERIFY2(matches(seen, expected), qPrintable(seen + " seen, " + expected + " expected"));
    }
};

QW_TEST_MAIN(TestTransitionStylesE2E)
#include "test_transition_styles_e2e.moc"
