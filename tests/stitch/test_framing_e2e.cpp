// A still of another shape than the output, as a viewer sees it in each
// framing, in both engines and in the whole-video preview: a red portrait
// picture with a white stripe down its middle in a landscape frame. Fitted it
// leaves black bars at the sides; filled, its red reaches the edges; over a
// blurred background the sides show its red, darkened.
#include "common/test_main.h"
#include "project/framing.h"
#include "project/queue_entry.h"
#include "shell/log.h"
#include "stitch_e2e_helpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qw;

namespace {

// "black", "red", "dark red", "white" or the values.
QString colour_name(int r, int g, int b) {
    if (std::max({r, g, b}) < 40) return "black";
    if (std::min({r, g, b}) > 215) return "white";
    if (g < 60 && b < 60) return r > 225 ? "red" : r > 60 ? "dark red" : "black";
    return QString("(%1,%2,%3)").arg(r).arg(g).arg(b);
}

}  // namespace

class TestFramingE2E : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString still_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        init_logging(dir_.filePath("log"), false);
        still_ = dir_.filePath("portrait.png");
        make({"-f", "lavfi", "-i", "color=red:s=180x320,drawbox=x=60:y=0:w=60:h=320:color=white:t=fill", "-frames:v",
              "1", still_});
    }

    void framing_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("sides");
        for (const char* engine : {"segment", "single-pass", "preview"}) {
            QTest::addRow("%s fit", engine) << QString(engine) << FIT_FRAMING << "black";
            QTest::addRow("%s fill", engine) << QString(engine) << FILL_FRAMING << "red";
            QTest::addRow("%s blur", engine) << QString(engine) << BLUR_FRAMING << "dark red";
        }
    }
    void framing() {
        QFETCH(QString, engine);
        QFETCH(QString, framing);
        QFETCH(QString, sides);
        // The project's framing, which the still follows.
        ProjectContents contents;
        contents.orientation = "landscape";
        contents.frame_rate = 30;
        contents.framing = framing;
        contents.media_items = {image_entry(still_, 1.0)};
        StitchRequest request = stitch_request_for(contents, dir_.filePath(engine + "-" + framing + ".mp4"));

        const SmallFrame frame = small_frame(engine, request, 0.5);
        QVERIFY2(frame.error.isEmpty(), qPrintable(frame.error));
        const auto at = [&frame](int x, int y) {
            return colour_name(frame.red(x, y), frame.green(x, y), frame.blue(x, y));
        };
        // Both sides, high and low; the stripe in the middle in every framing.
        for (const QPoint p : {QPoint(3, 8), QPoint(60, 8), QPoint(3, 28), QPoint(60, 28)})
            QVERIFY2(at(p.x(), p.y()) == sides, qPrintable(QString("%1,%2: %3").arg(p.x()).arg(p.y()).arg(at(p.x(), p.y()))));
        QCOMPARE(at(32, 18), QString("white"));
    }
};

QW_TEST_MAIN(TestFramingE2E)
#include "test_framing_e2e.moc"
