// The single-pass graph's cross-fades against xfade over the whole entries,
// rendered by the real ffmpeg on tiny clips: the same frames, at the same
// times, blended with the same weights, whatever the rate and the overlap.

#include "common/test_main.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch_e2e_helpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace stitch_e2e;

namespace {

struct Frame {
    double time = 0;
    QString md5;
};

// The luma of every frame the graph writes to [vout] (the blends' chroma goes
// through 4:4:4 in one form and not in the other), with its time.
QList<Frame> luma_frames(const QStringList& inputs, const QString& graph, QString* error) {
    QStringList cmd{"ffmpeg", "-v", "error", "-nostdin"};
    for (const QString& input : inputs) cmd << "-i" << input;
    cmd << "-filter_complex" << graph + ";[vout]format=yuv420p|yuv444p,extractplanes=y[luma]" << "-map" << "[luma]";
    if (graph.contains("[aout]")) cmd << "-map" << "[aout]";
    cmd << "-f" << "framemd5" << "-";
    const Run r = run(cmd);
    *error = r.exit_code == 0 ? QString() : r.err;
    QList<Frame> frames;
    double tb = 0;
    static const QRegularExpression tb_re(QStringLiteral("^#tb 0: (\\d+)/(\\d+)"));
    for (const QString& line : r.out.split('\n')) {
        if (const auto m = tb_re.match(line); m.hasMatch()) tb = m.captured(1).toDouble() / m.captured(2).toDouble();
        const QStringList f = line.split(',');
        if (line.startsWith('#') || f.size() < 6 || f[0].trimmed() != "0") continue;
        frames << Frame{f[2].trimmed().toDouble() * tb, f[5].trimmed()};
    }
    return frames;
}

}  // namespace

class TestOnePassCrossFades : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void same_frames_as_whole_entries_data();
    void same_frames_as_whole_entries();

private:
    QTemporaryDir dir_;
};

void TestOnePassCrossFades::initTestCase() {
    QVERIFY(dir_.isValid());
    // testsrc draws its frame number: a frame taken from the wrong place shows.
    for (const QString rate : {"25", "30"})
        make({"-f", "lavfi", "-i", QString("testsrc=size=96x64:rate=%1:duration=3").arg(rate), "-c:v", "libx264",
              "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", dir_.filePath("v" + rate + ".mp4")});
    make({"-f", "lavfi", "-i", "testsrc2=size=64x96", "-frames:v", "1", dir_.filePath("still.png")});
}

void TestOnePassCrossFades::same_frames_as_whole_entries_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("kinds");  // v: a clip, i: a still
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<QList<double>>("cross_fades");
    QTest::addColumn<bool>("cut");  // the overlaps alone go through xfade
    QTest::newRow("whole frames at 24 fps") << "24/1" << "vv" << QList<double>{2.0, 1.5} << QList<double>{0.5, 0}
                                            << true;
    // 7.5 frames: xfade's rounding of its offset decides.
    QTest::newRow("half a frame at 25 fps") << "25/1" << "vv" << QList<double>{2.0, 2.0} << QList<double>{0.3, 0}
                                            << true;
    QTest::newRow("three in a chain at 30000/1001")
        << "30000/1001" << "viv" << QList<double>{1.5, 1.3, 1.5} << QList<double>{0.4, 0.7, 0} << true;
    QTest::newRow("a decimal rate") << "29.97/1" << "iv" << QList<double>{1.2, 2.0} << QList<double>{0.5, 0} << true;
    // The middle entry has one frame of its own between its blends.
    QTest::newRow("blends nearly touching") << "24/1" << "vvv" << QList<double>{1.0, 0.6, 1.0}
                                            << QList<double>{0.3, 0.25, 0} << false;
}

void TestOnePassCrossFades::same_frames_as_whole_entries() {
    QFETCH(QString, rate);
    QFETCH(QString, kinds);
    QFETCH(QList<double>, durations);
    QFETCH(QList<double>, cross_fades);
    QFETCH(bool, cut);
    std::vector<StitchClip> clips;
    std::vector<OnePassClipFacts> facts;
    QStringList inputs;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        StitchClip c;
        c.type = kinds[i] == 'i' ? "image" : "video";
        c.path = kinds[i] == 'i' ? dir_.filePath("still.png") : dir_.filePath(i % 2 ? "v30.mp4" : "v25.mp4");
        c.duration = durations[i];
        c.cross_fade_next = cross_fades[i];
        clips.push_back(c);
        facts.push_back({durations[i], false});
        inputs << c.path;
    }
    OnePassRequest r;
    r.ffmpeg = "ffmpeg";
    r.format.canvas = Canvas{96, 64};
    r.format.frame_rate_text = rate;
    r.entries = onepass_entries(clips, facts, frame_rate_value(rate));
    r.output = "unused.mp4";
    const QString graph = onepass_filter_graph(r);
    QCOMPARE(graph.contains(":offset=0,"), cut);

    // The reference: the entries' own chains, then xfade over the whole entries.
    QStringList reference;
    for (const QString& part : graph.split(';'))
        if (QRegularExpression("^\\[\\d+:v\\]").match(part).hasMatch()) reference << part;
    QString v = "[v0]";
    double length = 0;
    for (qsizetype i = 0; i + 1 < kinds.size(); ++i) {
        length += double(r.entries[size_t(i)].frames) / frame_rate_value(rate);
        const double cf = cross_fades[i];
        reference << QString("%1[v%2]xfade=transition=fade:duration=%3:offset=%4[x%2]")
                         .arg(v)
                         .arg(i + 1)
                         .arg(fixed3(cf))
                         .arg(QString::number(length - cf, 'f', 6));
        length -= cf;
        v = QString("[x%1]").arg(i + 1);
    }
    reference << v + "null[vout]";

    QString error;
    const QList<Frame> expected = luma_frames(inputs, reference.join(';'), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<Frame> actual = luma_frames(inputs, graph, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + graph));
    QCOMPARE(actual.size(), expected.size());
    const double frame = 1.0 / frame_rate_value(rate);
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString where = QString("frame %1 of %2 at %3 s\n%4").arg(i).arg(actual.size()).arg(expected[i].time).arg(graph);
        QVERIFY2(std::abs(actual[i].time - expected[i].time) < frame / 10, qPrintable(where));
        QVERIFY2(actual[i].md5 == expected[i].md5, qPrintable(where));
    }
}

QW_TEST_GUILESS_MAIN(TestOnePassCrossFades)
#include "test_onepass_cross_fades.moc"
