// Table tests of the stitch engine's pure parts: the clip plan, the texts the
// commands are made of and every command line in its exact argument order.

#include "common/test_main.h"
#include "stitch/stitch_commands.h"
#include "stitch/output_file.h"
#include "stitch/stitch_progress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

using namespace qw;

namespace {

// A failing comparison prints both whole command lines.
#define COMPARE_COMMAND(actual, expected)                                                                  \
    do {                                                                                                   \
        const QStringList a_ = (actual);                                                                   \
        const QStringList e_ = (expected);                                                                 \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("\nactual:   ") + a_.join(QStringLiteral(" | ")) +    \
                                      QStringLiteral("\nexpected: ") + e_.join(QStringLiteral(" | "))));   \
    } while (0)

// Builds a queue item the way the queue data holds it; the duration key is left out when no valid
// duration is given, so the plan sees a video with an untold length.
QVariantMap video(const QString& path, QVariant duration = QVariant()) {
    QVariantMap m{{"type", "video"}, {"path", path}};
    if (duration.isValid()) m.insert("duration", duration);
    return m;
}
// A still always carries duration and rotation keys; rotation defaults to 0.
QVariantMap image(const QString& path, double duration, int rotation = 0) {
    return {{"type", "image"}, {"path", path}, {"duration", duration}, {"rotation", rotation}};
}
QVariantMap transition(const QString& kind, QVariant duration = QVariant()) {
    QVariantMap m{{"type", "transition"}, {"transition_type", kind}};
    if (duration.isValid()) m.insert("duration", duration);
    return m;
}

// One clip as "path:type:duration:rotation:fade_in:fade_out:cross_fade_next".
QString describe(const StitchClip& c) {
    // A clip with no duration prints "-" in the third field, so "a.mp4:video:-:0:2.5:0:0" is a
    // video of untold length with a 2.5 s fade-in. QString::number drops trailing zeros, so 5.0
    // prints as "5".
    return QStringLiteral("%1:%2:%3:%4:%5:%6:%7")
        .arg(c.path, c.type, c.duration ? QString::number(*c.duration) : QStringLiteral("-"))
        .arg(c.rotation)
        .arg(c.fade_in)
        .arg(c.fade_out)
        .arg(c.cross_fade_next);
}

// A 1080x1920 canvas at 24/1 with 48 kHz stereo; the expected commands below are written against
// these values.
SegmentFormat portrait_format() {
    SegmentFormat f;
    f.canvas = {1080, 1920};
    f.frame_rate_text = QStringLiteral("24/1");
    f.sample_rate = QStringLiteral("48000");
    f.channels = 2;
    return f;
}

// Fits the picture inside 1080x1920 with its aspect kept (sar folded into the width), then pads it
// to the full canvas, centred on black. For a 1920x1080 square-pixel source, w = min(1080,
// 1920*1920/1080) = 1080 and h = min(1920, 1080*1080/1920) = 607.5, so the bars go above and
// below.
const QString kFitPortrait = QStringLiteral(
    "scale=w='min(1080,iw*sar*1920/ih)':h='min(1920,ih*1080/(iw*sar))',setsar=1,pad=w=1080:h=1920:x='(1080-iw)/2':"
    "y='(1920-ih)/2':color=black");

}  // namespace

// Each private slot with a _data twin runs once per row that the twin adds; Qt Test finds the
// pairs by name.
class TestStitchCommands : public QObject {
    Q_OBJECT
private slots:
    void clip_plan_data();
    void clip_plan();
    void number_forms_data();
    void number_forms();
    void frame_rate_text_data();
    void frame_rate_text();
    void canvas_and_progress();
    void overlay_filter_data();
    void overlay_filter();
    void fit_filter_and_layouts();
    void output_sample_rate_data();
    void output_sample_rate();
    void output_channels_data();
    void output_channels();
    void time_left_data();
    void time_left();
    void still_inputs_data();
    void still_inputs();
    void picture_check_data();
    void picture_check();
    void repeated_lines_data();
    void repeated_lines();
    void output_conflicts();
    void atomic_copy();
    void image_commands_data();
    void image_commands();
    void gif_still_command();
    void video_commands();
    void audio_fade_insertion();
    void crossfade_commands();
    void concat_list_and_command();
    void soundtrack_data();
    void soundtrack();
    void soundtrack_command_forms();
    void probe_parsers_data();
    void probe_parsers();
    void has_audio_data();
    void has_audio();
    void trimmed_video_commands();
    void clip_sound_under_soundtrack_command();
    void loudness_measurement_data();
    void loudness_measurement();
    void loudness_commands();
};

// Each row is a queue of clips and transition markers, with the clips the plan should keep in the
// describe() form.
void TestStitchCommands::clip_plan_data() {
    QTest::addColumn<QVariantList>("queue");
    QTest::addColumn<QStringList>("expected");

    // A fade-in marker is held until the next clip and becomes that clip's fade_in.
    QTest::newRow("fade-in marker goes to the next clip")
        << QVariantList{transition("fade_in", 1.0), image("a.jpg", 5.0), video("b.mp4", 8.0)}
        << QStringList{"a.jpg:image:5:0:1:0:0", "b.mp4:video:8:0:0:0:0"};
    QTest::newRow("fade-in after the last clip is dropped")
        << QVariantList{video("a.mp4", 3.0), transition("fade_in", 2.0)} << QStringList{"a.mp4:video:3:0:0:0:0"};
    QTest::newRow("fade-out and cross-fade before the first clip are ignored")
        << QVariantList{transition("fade_out", 2.0), transition("cross_fade", 1.0), video("a.mp4", 3.0)}
        << QStringList{"a.mp4:video:3:0:0:0:0"};
    QTest::newRow("two fade-ins in a row: the second wins")
        << QVariantList{transition("fade_in", 1.0), transition("fade_in", 2.5), video("a.mp4")}
        << QStringList{"a.mp4:video:-:0:2.5:0:0"};
    // Fade-out and cross-fade markers attach to the clip before them, even when other markers come
    // in between.
    QTest::newRow("markers after a clip reach back past each other")
        << QVariantList{video("A.mp4", 4.0), transition("fade_out", 1.5), transition("cross_fade", 1.0),
                        video("B.mp4", 4.0)}
        << QStringList{"A.mp4:video:4:0:0:1.5:1", "B.mp4:video:4:0:0:0:0"};
    // The "wipe" marker is dropped without touching its neighbours, while a cross_fade with no
    // duration gives the first clip a 1.0 s cross_fade_next.
    QTest::newRow("transition without duration lasts 1.0, unknown kinds ignored")
        << QVariantList{video("a.mp4", 2.0), transition("cross_fade"), transition("wipe", 3.0), image("b.png", 2.0, 90)}
        << QStringList{"a.mp4:video:2:0:0:0:1", "b.png:image:2:90:0:0:0"};
    // A bare string is taken as a video path, and it does not use up the pending fade-in: that
    // still reaches c.mp4.
    QTest::newRow("bare path text is a video without fade-in")
        << QVariantList{transition("fade_in", 1.0), QVariant(QStringLiteral("/x/bare.mp4")), video("c.mp4", 1.0)}
        << QStringList{"/x/bare.mp4:video:-:0:0:0:0", "c.mp4:video:1:0:1:0:0"};
    // A map without a type counts as a video; a "text" item is dropped.
    QTest::newRow("missing type is a video; other types ignored")
        << QVariantList{QVariantMap{{"path", "n.mp4"}}, QVariantMap{{"type", "text"}, {"path", "t"}}}
        << QStringList{"n.mp4:video:-:0:0:0:0"};
    // A duration that holds null counts as no duration at all, not as zero.
    QTest::newRow("null duration is absent") << QVariantList{QVariantMap{{"type", "video"}, {"path", "v"}, {"duration", QVariant::fromValue(nullptr)}}}
                                             << QStringList{"v:video:-:0:0:0:0"};
    // With no clip to hold them, the markers yield an empty plan.
    QTest::newRow("only transitions") << QVariantList{transition("fade_in", 1.0)} << QStringList{};
}

// The queue goes through queue_entries_from_data before build_clip_plan, so these rows also cover
// reading the raw QVariant data.
void TestStitchCommands::clip_plan() {
    QFETCH(QVariantList, queue);
    QFETCH(QStringList, expected);
    QStringList actual;
    for (const StitchClip& c : build_clip_plan(queue_entries_from_data(queue))) actual << describe(c);
    QCOMPARE(actual, expected);
}

// fixed3 always keeps three decimals; shortest_real prints at least one decimal and as many as the
// value needs, so 8.5004 is rounded only by fixed3.
void TestStitchCommands::number_forms_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("three");
    QTest::addColumn<QString>("shortest");
    QTest::newRow("whole") << 5.0 << "5.000" << "5.0";
    QTest::newRow("half") << 2.5 << "2.500" << "2.5";
    QTest::newRow("tenth") << 0.1 << "0.100" << "0.1";
    QTest::newRow("negative") << -1.0 << "-1.000" << "-1.0";
    QTest::newRow("rounded") << 8.5004 << "8.500" << "8.5004";
}

// Both forms are compared for each value.
void TestStitchCommands::number_forms() {
    QFETCH(double, value);
    QFETCH(QString, three);
    QFETCH(QString, shortest);
    QCOMPARE(fixed3(value), three);
    QCOMPARE(shortest_real(value), shortest);
}

// Rates are written as "<rate>/1" with the shortest decimal; a rate of 0 gives 30/1 instead.
void TestStitchCommands::frame_rate_text_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("24") << 24.0 << "24/1";
    QTest::newRow("120") << 120.0 << "120/1";
    QTest::newRow("fractional") << 29.97 << "29.97/1";
    QTest::newRow("zero falls back") << 0.0 << "30/1";
    QTest::newRow("ten is not /0") << 10.0 << "10/1";
}

void TestStitchCommands::frame_rate_text() {
    QFETCH(double, rate);
    QFETCH(QString, expected);
    QCOMPARE(qw::frame_rate_text(rate), expected);
}

// The canvas is 1080x1920 only for the exact, lower-case text "portrait"; anything else gets
// 1920x1080.
void TestStitchCommands::canvas_and_progress() {
    QCOMPARE(canvas_for("portrait").width, 1080);
    QCOMPARE(canvas_for("portrait").height, 1920);
    QCOMPARE(canvas_for("landscape").width, 1920);
    QCOMPARE(canvas_for("Portrait").width, 1920);  // only the exact text is portrait
    // An empty text, a zero denominator and a zero numerator each fall back to 30/1.
    QCOMPARE(frame_rate_text_fallback(""), QStringLiteral("30/1"));
    QCOMPARE(frame_rate_text_fallback("24/0"), QStringLiteral("30/1"));
    QCOMPARE(frame_rate_text_fallback("0/1"), QStringLiteral("30/1"));
    // Three clips: 5, 31, 58 between the run's 2 and the joins' 85.
    QCOMPARE((QList<int>{segment_progress(0, 3), segment_progress(1, 3), segment_progress(2, 3)}),
             (QList<int>{5, 31, 58}));
    // The seventh of seven segments sits at 73, below the 85 where the joins begin.
    QCOMPARE(segment_progress(6, 7), 73);
    // Two cross-fades between the joins' 85 and the concat's 95.
    QCOMPARE((QList<int>{cross_fade_progress(0, 2), cross_fade_progress(1, 2), cross_fade_progress(2, 2)}),
             (QList<int>{85, 90, 95}));
}

// Each list holds the channel counts of every sound source; the result is the output channel
// count.
void TestStitchCommands::output_channels_data() {
    QTest::addColumn<QList<int>>("sources");  // channels of each source of sound, soundtrack included
    QTest::addColumn<int>("expected");
    // With no source at all, stereo is used.
    QTest::newRow("no sound anywhere") << QList<int>{} << 2;
    // Mono is kept only when every known source is mono.
    QTest::newRow("every source mono") << QList<int>{1, 1} << 1;
    QTest::newRow("mono first clip, stereo song") << QList<int>{1, 2} << 2;
    QTest::newRow("stereo clip after a mono one") << QList<int>{1, 2, 1} << 2;
    // Six channels alone still give 2: the output never goes above stereo in these rows.
    QTest::newRow("5.1 mixed down") << QList<int>{6} << 2;
    // Counts of 0 and -1 are skipped, so the lone mono source decides.
    QTest::newRow("unknown counts passed over") << QList<int>{0, 1, -1} << 1;
}

// output_channel_count receives the whole list, soundtrack included.
void TestStitchCommands::output_channels() {
    QFETCH(QList<int>, sources);
    QFETCH(int, expected);
    QCOMPARE(output_channel_count(sources), expected);
}

// The estimate follows remaining = elapsed * (100 - percent) / percent: 20 s at 20 % gives 80 s,
// "1 min 20 s"; 1200 s at 20 % gives 4800 s, "1 h 20 min".
void TestStitchCommands::time_left_data() {
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("expected");
    // Nothing is shown below 10 % or 5 s elapsed, nor at 100 %.
    QTest::newRow("too early: 9 %") << 60.0 << 9 << "";
    QTest::newRow("too early: 4 s") << 4.0 << 50 << "";
    QTest::newRow("done") << 60.0 << 100 << "";
    QTest::newRow("seconds, up to 5") << 10.0 << 50 << "about 10 s left";
    // 5 s at 99 % estimates about a twentieth of a second, yet the row expects "about 5 s".
    QTest::newRow("a moment") << 5.0 << 99 << "about 5 s left";
    // 12 s at 17 % leaves about 58.6 s, written as "about 1 min".
    QTest::newRow("just under a minute") << 12.0 << 17 << "about 1 min left";
    QTest::newRow("minutes and tens of seconds") << 20.0 << 20 << "about 1 min 20 s left";
    QTest::newRow("whole minutes") << 60.0 << 25 << "about 3 min left";
    QTest::newRow("ten minutes and more") << 300.0 << 25 << "about 15 min left";
    QTest::newRow("hours") << 1200.0 << 20 << "about 1 h 20 min left";
    QTest::newRow("whole hours") << 900.0 << 20 << "about 1 h left";
}

// The same row is checked both for the bare text and inside a StitchProgressText line.
void TestStitchCommands::time_left() {
    QFETCH(double, elapsed);
    QFETCH(int, percent);
    QFETCH(QString, expected);
    QCOMPARE(time_left_text(elapsed, percent), expected);

    // Beside the step it belongs to.
    StitchProgressText line;
    // The line starts with no step, so the estimate alone is never shown.
    line.start();
    line.set_percent(percent);
    QCOMPARE(line.text_at(elapsed), QString());  // no step yet
    // Once the joining step is set, its label leads and the estimate follows after one space; at
    // 100 % the label is empty as well.
    line.set_step(stitch_step::joining());
    const QString step = percent >= 100 ? QString() : QStringLiteral("Joining\u2026");
    QCOMPARE(line.text_at(elapsed), expected.isEmpty() ? step : step + " " + expected);
}

// Each row's expected filter is the drawtext text quoted in single quotes, followed by the same
// fixed tail of style and bottom-centre placement.
void TestStitchCommands::overlay_filter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("expected");
    // White 48-point text in a half-transparent black box, 60 pixels above the bottom edge.
    const QString tail = QStringLiteral(
        "':fontcolor=white:fontsize=48:box=1:boxcolor=black@0.5:boxborderw=10:x=(w-text_w)/2:y=h-text_h-60");
    // A colon gets a backslash before it, since drawtext options are colon separated.
    QTest::newRow("colons") << "Time: 10:30" << "Sans" << "drawtext=font='Sans':text='Time\\: 10\\:30" + tail;
    // An apostrophe becomes backslash-apostrophe, apostrophe, backslash-apostrophe, apostrophe,
    // and a percent sign gets two backslashes before it.
    QTest::newRow("apostrophe and percent")
        << "It's 50%" << "Sans" << "drawtext=font='Sans':text='It\\'\\''s 50\\\\%" + tail;
    // One backslash in the text becomes four in the filter; the colon after C gets its own
    // backslash.
    QTest::newRow("backslash") << "C:\\dir" << "Arial" << "drawtext=font='Arial':text='C\\:\\\\\\\\dir" + tail;
    // Spaces around the text are trimmed, and an empty font adds no font clause.
    QTest::newRow("trimmed, no font clause") << "  hi  " << "" << "drawtext=text='hi" + tail;
    // Text that is empty after trimming gives no filter at all, so the caller adds nothing to the
    // chain.
    QTest::newRow("only spaces: no filter") << "   " << "Sans" << "";
    QTest::newRow("empty: no filter") << "" << "Sans" << "";
    // A NUL would end the program argument and with it the whole filter.
    QTest::newRow("NUL left out") << QString("Sum") + QChar(0) + "mer" << "Sans"
                                  << "drawtext=font='Sans':text='Summer" + tail;
    // ESC, DEL and the NEL code point are dropped; tab and newline pass through unescaped.
    QTest::newRow("controls left out, tab and line break kept")
        << QString("a") + QChar(0x1b) + QChar(0x7f) + "b\tc\nd" + QChar(0x85) << ""
        << "drawtext=text='ab\tc\nd" + tail;
    // An unpaired high surrogate is dropped, while a valid four-byte UTF-8 character made of a
    // surrogate pair is kept whole.
    QTest::newRow("lone surrogate left out, pair kept")
        << QString("x") + QChar(0xd800) + "y" + QString::fromUtf8("\xf0\x9f\x8e\xac") << ""
        << QString::fromUtf8("drawtext=text='xy\xf0\x9f\x8e\xac") + tail;
    // Once the NUL is removed nothing is left, so no filter is made.
    QTest::newRow("only a NUL: no filter") << QString(QChar(0)) << "Sans" << "";
}

// The free function is called by its qw:: name because the slot has the same name.
void TestStitchCommands::overlay_filter() {
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(QString, expected);
    QCOMPARE(qw::overlay_filter(text, font), expected);
}

// Only the canvas numbers change between the two orientations of the fit chain.
void TestStitchCommands::fit_filter_and_layouts() {
    QCOMPARE(fit_filter({1080, 1920}), kFitPortrait);
    QCOMPARE(fit_filter({1920, 1080}),
             QStringLiteral("scale=w='min(1920,iw*sar*1080/ih)':h='min(1080,ih*1920/(iw*sar))',setsar=1,pad=w=1920:"
                            "h=1080:x='(1920-iw)/2':y='(1080-ih)/2':color=black"));
    // The silent source's layout uses a name for 1 and 2 channels and "<n>c" for any other count.
    QCOMPARE(silent_channel_layout(2), QStringLiteral("stereo"));
    QCOMPARE(silent_channel_layout(1), QStringLiteral("mono"));
    QCOMPARE(silent_channel_layout(6), QStringLiteral("6c"));
    QCOMPARE(silent_source_input(6, "44100"), QStringLiteral("anullsrc=channel_layout=6c:sample_rate=44100"));
    // Gamma rises from 0.2 to 1.0 during the fade-in: at t = 0.5 of a 1 s fade it is 0.2 + 0.8*0.5
    // = 0.6.
    QCOMPARE(gamma_fade_in_text(1), QStringLiteral("eq=eval=frame:gamma='if(lte(t,1.000),0.2+0.8*(t/1.000),1.0)'"));
    // Gamma drops from 1.0 toward 0.2 from st = 3.5 over 1.5 s; at t = 4.25 it is 1.0 - 0.8*0.5 =
    // 0.6.
    QCOMPARE(gamma_fade_out_text(3.5, 1.5),
             QStringLiteral("eq=eval=frame:gamma='if(gte(t,3.500),1.0-0.8*((t-3.500)/1.500),1.0)'"));
}

// Only 44100 and 48000 are passed through, after whitespace is trimmed; any other rate, an empty
// text or a non-number gives 48000.
void TestStitchCommands::output_sample_rate_data() {
    QTest::addColumn<QString>("probed");
    QTest::addColumn<QString>("used");
    QTest::newRow("48 kHz") << "48000" << "48000";
    QTest::newRow("44.1 kHz") << "44100" << "44100";
    QTest::newRow("44.1 kHz with spaces") << " 44100\n" << "44100";
    QTest::newRow("32 kHz: below the video rates") << "32000" << "48000";
    QTest::newRow("22.05 kHz") << "22050" << "48000";
    QTest::newRow("8 kHz: telephone sound") << "8000" << "48000";
    QTest::newRow("96 kHz: above 48 kHz") << "96000" << "48000";
    QTest::newRow("192 kHz: AAC refuses it") << "192000" << "48000";
    QTest::newRow("37.8 kHz: not an AAC rate") << "37800" << "48000";
    QTest::newRow("empty") << "" << "48000";
    QTest::newRow("not a number") << "abc" << "48000";
}

void TestStitchCommands::output_sample_rate() {
    QFETCH(QString, probed);
    QFETCH(QString, used);
    QCOMPARE(qw::output_sample_rate(probed), used);
}

// The column holds the options expected before -i for that path.
void TestStitchCommands::still_inputs_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("plain") << "/p/beach.jpg" << QStringList{};
    // A printf-style % sequence in the file name turns off ffmpeg's image-sequence patterns, so
    // the name is read as it stands.
    QTest::newRow("percent d") << "/p/shot%d.png" << QStringList{"-pattern_type", "none"};
    QTest::newRow("percent 03d webp") << "/p/frame%03d.webp" << QStringList{"-pattern_type", "none"};
    // A percent sign in a folder name does not count, in either slash style.
    QTest::newRow("percent only in the folder") << "/p/100%/beach.webp" << QStringList{};
    QTest::newRow("windows folder with percent") << "C:\\p%1\\beach.webp" << QStringList{};
}

// The same options have to appear both in the segment command and in the decode check.
void TestStitchCommands::still_inputs() {
    QFETCH(QString, path);
    QFETCH(QStringList, options);
    QCOMPARE(still_input_options(path), options);
    ImageSegmentRequest r;
    r.ffmpeg = "ffmpeg";
    r.image_path = path;
    r.output = "/t/o.mp4";
    r.format = portrait_format();
    const QStringList command = image_segment_command(r);
    // The first 4 + options + 2 arguments are "ffmpeg -y -loop 1", the options, then "-i <path>".
    COMPARE_COMMAND(command.mid(0, 4 + options.size() + 2),
                    (QStringList({"ffmpeg", "-y", "-loop", "1"}) + options + QStringList{"-i", path}));
    COMPARE_COMMAND(still_decode_check_command("ffmpeg", path),
                    (QStringList({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"}) + options +
                     QStringList{"-i", path, "-frames:v", "1", "-f", "null", "-"}));
}

// Each row is ffprobe JSON and whether it holds a real picture stream.
void TestStitchCommands::picture_check_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("has_picture");
    QTest::newRow("video stream") << R"({"streams": [{"codec_type": "video", "disposition": {"attached_pic": 0}}]})" << true;
    QTest::newRow("sound only") << R"({"programs": [], "streams": []})" << false;
    // A video stream flagged as attached_pic, such as cover art, is not a picture.
    QTest::newRow("cover art only")
        << R"({"streams": [{"codec_type": "video", "disposition": {"attached_pic": 1}}]})" << false;
    // The streams here have no codec_type, yet the one with attached_pic 0 still counts as a
    // picture.
    QTest::newRow("cover art and a video")
        << R"({"streams": [{"disposition": {"attached_pic": 1}}, {"disposition": {"attached_pic": 0}}]})" << true;
}

// Input that is not JSON throws std::runtime_error instead of returning false.
void TestStitchCommands::picture_check() {
    QFETCH(QString, json);
    QFETCH(bool, has_picture);
    QCOMPARE(parse_has_picture(json), has_picture);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_has_picture("not json"));
}

// Runs of a repeated line, or of a repeated pair of lines, are replaced by one note giving how
// many more lines were dropped.
void TestStitchCommands::repeated_lines_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("no repeats") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
    QTest::newRow("one line repeated")
        << QStringList{"a", "x", "x", "x", "b"} << QStringList{"a", "x", "(the line above repeated 2 more times)", "b"};
    // After "e1 e2" the next three lines repeat the pair, so they become "3 more lines"; finish()
    // writes the note because the run reaches the end.
    QTest::newRow("two lines alternating to the end")
        << QStringList{"s", "e1", "e2", "e1", "e2", "e1"}
        << QStringList{"s", "e1", "e2", "(the lines above repeated: 3 more lines)"};
    QTest::newRow("repeat at the end") << QStringList{"a", "a"} << QStringList{"a", "(the line above repeated 1 more times)"};
}

// feed() returns the lines to keep at once, possibly none while a run goes on; finish() flushes
// any pending note.
void TestStitchCommands::repeated_lines() {
    QFETCH(QStringList, input);
    QFETCH(QStringList, kept);
    RepeatedLineCollapser collapser;
    QStringList out;
    for (const QString& line : input) out << collapser.feed(line);
    out << collapser.finish();
    QCOMPARE(out, kept);
    // A decoder retrying for ever: two million lines are kept as three.
    RepeatedLineCollapser flood;
    qsizetype count = 0;
    // The first e1 and e2 are kept and every later pair is folded into one note that finish()
    // returns, so 2,000,000 lines count as 3 in all.
    for (int i = 0; i < 1000000; ++i) count += flood.feed("No JPEG data found").size() + flood.feed("Error while decoding").size();
    count += flood.finish().size();
    QCOMPARE(count, qsizetype(3));
}

// output_conflict returns the input that the output path would overwrite, or an empty string.
void TestStitchCommands::output_conflicts() {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QFile f(clip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QDir().mkpath(dir.filePath("sub"));
    QVERIFY(QFile::link(clip, dir.filePath("link.mp4")));
    const QStringList inputs{dir.filePath("other.png"), clip};
    // The conflict is reported as the input's own path, whether the output is written with ".." or
    // through a symbolic link.
    QCOMPARE(output_conflict(clip, inputs), clip);
    QCOMPARE(output_conflict(dir.filePath("sub/../clip.mp4"), inputs), clip);
    QCOMPARE(output_conflict(dir.filePath("link.mp4"), inputs), clip);      // a link to an input
    // A path that does not exist yet conflicts with nothing.
    QCOMPARE(output_conflict(dir.filePath("new.mp4"), inputs), QString());  // not there yet
    // Same file name in another folder: no conflict.
    QCOMPARE(output_conflict(dir.filePath("sub/clip.mp4"), inputs), QString());
}

// The 3 MiB source replaces an older, shorter target.
void TestStitchCommands::atomic_copy() {
    QTemporaryDir dir;
    const QString source = dir.filePath("render.mp4");
    const QString target = dir.filePath("saved.mp4");
    QFile s(source);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write(QByteArray(3 << 20, 'v'));  // more than one block
    s.close();
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("earlier");
    t.close();
    QString error;
    QVERIFY2(atomic_copy_file(source, target, &error), qPrintable(error));
    QFile back(target);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray(3 << 20, 'v'));
    // Listing hidden files too shows that only the two files remain, with no temporary left beside
    // the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"render.mp4", "saved.mp4"}));
    // Onto itself, or from a missing file: refused, nothing changes, nothing left behind.
    QVERIFY(!atomic_copy_file(source, source, &error));
    QVERIFY(error.contains("onto itself"));
    // A missing source fails and the earlier 3 MiB target keeps its size.
    QVERIFY(!atomic_copy_file(dir.filePath("missing.mp4"), target, &error));
    QCOMPARE(QFileInfo(target).size(), qint64(3 << 20));
    // Into a folder that does not exist: a clear error.
    QVERIFY(!atomic_copy_file(source, dir.filePath("no/such/x.mp4"), &error));
    QVERIFY(error.contains("Cannot write in the folder"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"render.mp4", "saved.mp4"}));
    // "Save Video" into ~/Vidéos: file names are bytes, whatever the C++ locale.
    const QString accented = dir.filePath(QString::fromUtf8("Vidéos/été ✓.mp4"));
    QVERIFY(QDir().mkpath(dir.filePath(QString::fromUtf8("Vidéos"))));
    QVERIFY2(atomic_copy_file(source, accented, &error), qPrintable(error));
    QCOMPARE(QFileInfo(accented).size(), qint64(3 << 20));
    QVERIFY2(atomic_copy_file(target, accented, &error), qPrintable(error));  // over an existing one
    QCOMPARE(QDir(dir.filePath(QString::fromUtf8("Vidéos"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromUtf8("été ✓.mp4")});
}

// Stills are laid over black: a transparent area shows black, not the colour
// stored beneath it.
const QString kOverBlack = QStringLiteral(",format=gbrap,premultiply=inplace=1");

// Each row gives a still's length, rotation, fades and overlay, and the -t value, -vf chain and
// -af chain expected for it.
void TestStitchCommands::image_commands_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<double>("fade_in");
    QTest::addColumn<double>("fade_out");
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<QString>("t_arg");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("af");

    // A 90 degree turn is one transpose=1 before the fit, so the fit sees the turned size.
    QTest::newRow("portrait, rotated 90, no fades") << 5.0 << 90 << 0.0 << 0.0 << "" << "5.0"
                                                    << "transpose=1," + kFitPortrait + kOverBlack + ",fps=24/1" << "";
    // 180 degrees is transpose=1 applied twice.
    QTest::newRow("rotated 180") << 2.5 << 180 << 0.0 << 0.0 << "" << "2.5"
                                 << "transpose=1,transpose=1," + kFitPortrait + kOverBlack + ",fps=24/1" << "";
    // 270 degrees is one transpose=2.
    QTest::newRow("rotated 270, odd rotation ignored") << 0.1 << 270 << 0.0 << 0.0 << "" << "0.1"
                                                       << "transpose=2," + kFitPortrait + kOverBlack + ",fps=24/1" << "";
    // The chain order is fit, over black, fade-in, fade-out, overlay, fps. The fade-out starts at
    // 5.0 - 1.5 = 3.5 s, and the sound gets afade at the same times with the qsin curve.
    QTest::newRow("fade in 1.0, fade out 1.5, then overlay, then fps")
        << 5.0 << 0 << 1.0 << 1.5 << "drawtext=X" << "5.0"
        << kFitPortrait + kOverBlack +
               ",fade=t=in:st=0:d=1.000,eq=eval=frame:gamma='if(lte(t,1.000),0.2+0.8*(t/1.000),1.0)',"
               "fade=t=out:st=3.500:d=1.500,eq=eval=frame:gamma='if(gte(t,3.500),1.0-0.8*((t-3.500)/1.500),1.0)',"
               "drawtext=X,fps=24/1"
        << "afade=t=in:st=0:d=1.000:curve=qsin,afade=t=out:st=3.500:d=1.500:curve=qsin";
    // A 6 s fade-out on a 5 s still starts at 5 - 6 = -1 s and is not clamped; the gamma text then
    // reads "t--1.000".
    QTest::newRow("fade-out longer than the clip starts before zero")
        << 5.0 << 0 << 0.0 << 6.0 << "" << "5.0"
        << kFitPortrait + kOverBlack +
               ",fade=t=out:st=-1.000:d=6.000,eq=eval=frame:gamma='if(gte(t,-1.000),1.0-0.8*((t--1.000)/6.000),1.0)',"
               "fps=24/1"
        << "afade=t=out:st=-1.000:d=6.000:curve=qsin";
}

// The path holds a space, which stays inside one argument.
void TestStitchCommands::image_commands() {
    QFETCH(double, duration);
    QFETCH(int, rotation);
    QFETCH(double, fade_in);
    QFETCH(double, fade_out);
    QFETCH(QString, overlay);
    QFETCH(QString, t_arg);
    QFETCH(QString, filter);
    QFETCH(QString, af);

    ImageSegmentRequest r;
    r.ffmpeg = "/usr/bin/ffmpeg";
    r.image_path = "/m/a b.jpg";
    r.duration = duration;
    r.rotation = rotation;
    r.fade_in = fade_in;
    r.fade_out = fade_out;
    r.format = portrait_format();
    r.format.overlay_filter = overlay;
    r.output = "/tmp/temp_image_1.mp4";
    // A still gets a silent anullsrc input so every segment has sound to join; -t limits the
    // looped picture and the silence alike.
    QStringList expected{"/usr/bin/ffmpeg", "-y", "-loop", "1", "-i", "/m/a b.jpg", "-f", "lavfi", "-i",
                         "anullsrc=channel_layout=stereo:sample_rate=48000", "-t", t_arg, "-vf", filter,
                         "-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-r", "24/1",
                         "-c:a", "aac", "-ar", "48000", "-ac", "2"};
    // -af goes just before the output path, and only when there is an audio fade.
    if (!af.isEmpty()) expected << "-af" << af;
    expected << "/tmp/temp_image_1.mp4";
    COMPARE_COMMAND(image_segment_command(r), expected);
}

// Stills known by their first bytes, whatever their names. A GIF has no
// "-loop" option: it is read by the gif demuxer and its first frame repeated
// in the graph.
void TestStitchCommands::gif_still_command() {
    // The file is named like a PNG pattern but starts with the GIF signature; the tests check that
    // the signature decides.
    QTemporaryDir dir;
    const QString gif = dir.filePath("anim%d.png");
    QFile f(gif);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("GIF89a\x10\x00\x10\x00");
    f.close();
    QVERIFY(is_gif_file(gif));
    // A missing file is not a GIF.
    QVERIFY(!is_gif_file(dir.filePath("missing.gif")));
    ImageSegmentRequest r;
    r.ffmpeg = "ffmpeg";
    r.image_path = gif;
    r.duration = 2.0;
    r.format = portrait_format();
    r.output = "/tmp/o.mp4";
    const QStringList cmd = image_segment_command(r);
    QVERIFY2(!cmd.contains("-loop"), qPrintable(cmd.join(' ')));
    // The GIF is read with "-f gif" and, despite the %d in its name, no -pattern_type option.
    QCOMPARE(cmd.mid(2, 4), (QStringList{"-f", "gif", "-i", gif}));
    const QString filter = cmd.at(cmd.indexOf("-vf") + 1);
    // The graph keeps the first frame, loops it for ever and stamps times at 25 frames per second
    // before scaling.
    QVERIFY2(filter.startsWith("trim=end_frame=1,loop=loop=-1:size=1:start=0,setpts=N/25/TB,scale="), qPrintable(filter));
    // The first five arguments of the decode check are "ffmpeg -hide_banner -nostdin -v error", so
    // the input choice starts at index 5.
    QCOMPARE(still_decode_check_command("ffmpeg", gif).mid(5, 4), (QStringList{"-f", "gif", "-i", gif}));
    // A GIF can be transparent, so it gets the premultiply over black.
    QCOMPARE(still_over_black(gif), QStringLiteral("format=gbrap,premultiply=inplace=1"));
    // A JPEG has no transparency: its frames skip the conversion, whatever its name.
    const QString jpeg = dir.filePath("photo.png");
    QFile j(jpeg);
    QVERIFY(j.open(QIODevice::WriteOnly));
    // The JPEG marker bytes decide, even though the name ends in .png: no conversion over black.
    j.write("\xFF\xD8\xFF\xE0\x00\x10JFIF");
    j.close();
    QCOMPARE(still_over_black(jpeg), QString());
    QVERIFY(!image_filter({"ffmpeg", jpeg, 1.0, 0, 0.0, 0.0, portrait_format(), "/tmp/o.mp4", {}}).contains("premultiply"));
}

// A clip with 44.1 kHz, 6-channel output, a 0.5 s fade-in and a 1 s fade-out from 8 - 1 = 7 s.
void TestStitchCommands::video_commands() {
    VideoSegmentRequest r;
    r.ffmpeg = "ffmpeg";
    r.source = "/v/clip.mov";
    r.duration = 8.0;
    r.fade_in = 0.5;
    r.fade_out = 1.0;
    r.format = portrait_format();
    r.format.sample_rate = "44100";
    r.format.channels = 6;
    r.output = "/tmp/n.mp4";
    const QString chain = kFitPortrait +
                          ",fade=t=in:st=0:d=0.500,eq=eval=frame:gamma='if(lte(t,0.500),0.2+0.8*(t/0.500),1.0)',"
                          "fade=t=out:st=7.000:d=1.000,eq=eval=frame:gamma='if(gte(t,7.000),1.0-0.8*((t-7.000)/"
                          "1.000),1.0)',fps=24/1";
    const QString af = "afade=t=in:st=0:d=0.500:curve=qsin,afade=t=out:st=7.000:d=1.000:curve=qsin";
    // With its own sound, the source's audio goes straight to AAC at the requested rate and
    // channels.
    COMPARE_COMMAND(video_command_with_sound(r),
                    (QStringList{"ffmpeg", "-y", "-i", "/v/clip.mov", "-vf", chain, "-c:v", "libx264", "-profile:v",
                                 "main", "-pix_fmt", "yuv420p", "-r", "24/1", "-c:a", "aac", "-ar", "44100", "-ac",
                                 "6", "-af", af, "/tmp/n.mp4"}));
    // Without sound, a silent 6c source is the second input; the maps take its picture and the
    // silence's audio, and -shortest ends the endless silence with the picture.
    COMPARE_COMMAND(video_command_with_silence(r),
                    (QStringList{"ffmpeg", "-y", "-i", "/v/clip.mov", "-f", "lavfi", "-i",
                                 "anullsrc=channel_layout=6c:sample_rate=44100", "-map", "0:v:0", "-map", "1:a:0",
                                 "-vf", chain, "-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-r",
                                 "24/1", "-c:a", "aac", "-ar", "44100", "-ac", "6", "-shortest", "-af", af,
                                 "/tmp/n.mp4"}));
    // With no fades the overlay sits between the fit and fps, and no -af is written.
    r.fade_in = r.fade_out = 0;
    r.format.overlay_filter = "drawtext=Y";
    r.format.frame_rate_text = "30/1";
    QCOMPARE(video_filter_chain(r), kFitPortrait + ",drawtext=Y,fps=30/1");
    QCOMPARE(video_command_with_sound(r).last(), QStringLiteral("/tmp/n.mp4"));
    QVERIFY(!video_command_with_sound(r).contains("-af"));
}

// with_audio_fades puts -af and the list before the last argument, the output; an empty list
// leaves the command as is.
void TestStitchCommands::audio_fade_insertion() {
    COMPARE_COMMAND(with_audio_fades({"a", "b", "out"}, "afade=X"), (QStringList{"a", "b", "-af", "afade=X", "out"}));
    COMPARE_COMMAND(with_audio_fades({"a", "out"}, ""), (QStringList{"a", "out"}));
    QCOMPARE(audio_fade_list(0, 0, 5), QString());
    // With no fade-in, a 2 s fade-out on a 5 s clip starts at 5 - 2 = 3 s.
    QCOMPARE(audio_fade_list(0, 2, 5), QStringLiteral("afade=t=out:st=3.000:d=2.000:curve=qsin"));
}

// A cross-fade is made as three files: the first clip less its last second, the one-second blend,
// and the second clip less its first second.
void TestStitchCommands::crossfade_commands() {
    // A 5.0 s image, a 1.0 s cross-fade, an 8.0 s video.
    CrossFadeRequest r;
    r.ffmpeg = "ffmpeg";
    r.current_path = "/t/temp_image_a.mp4";
    r.next_path = "/t/temp_norm_video_b.mp4";
    r.current_duration = 5.0;
    r.cross_fade = 1.0;
    r.format = portrait_format();
    // Every piece is encoded the same way, so the pieces can be joined without re-encoding.
    const QStringList enc{"-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-r", "24/1",
                          "-c:a", "aac", "-ar", "48000", "-ac", "2"};
    // The blend reads the last 1.0 s of the first clip (from 5.0 - 1.0 = 4.0) and the first 1.0 s
    // of the second, so xfade's offset is 0.
    COMPARE_COMMAND(crossfade_transition_command(r, "/t/trans.mp4"),
                    QStringList({"ffmpeg", "-y", "-ss", "4.000", "-t", "1.000", "-i", "/t/temp_image_a.mp4", "-t",
                                 "1.000", "-i", "/t/temp_norm_video_b.mp4", "-filter_complex",
                                 "[0:v][1:v]xfade=transition=fade:duration=1.000:offset=0[v];[0:a][1:a]acrossfade=d="
                                 "1.000[a]",
                                 "-map", "[v]", "-map", "[a]"}) +
                        enc + QStringList{"/t/trans.mp4"});
    // The head stops at 4.0 s, where the blend begins.
    COMPARE_COMMAND(trim_head_command(r, "/t/h.mp4"),
                    QStringList({"ffmpeg", "-y", "-t", "4.000", "-i", "/t/temp_image_a.mp4"}) + enc +
                        QStringList{"/t/h.mp4"});
    // The tail skips the 1.0 s already used in the blend.
    COMPARE_COMMAND(trim_tail_command(r, "/t/t.mp4"),
                    QStringList({"ffmpeg", "-y", "-ss", "1.000", "-i", "/t/temp_norm_video_b.mp4"}) + enc +
                        QStringList{"/t/t.mp4"});
}

// Paths go in single quotes, and an apostrophe inside one becomes '\''.
void TestStitchCommands::concat_list_and_command() {
    QCOMPARE(concat_list_text({"/home/O'Brien/a.mp4", "/tmp/b.mp4"}, "\n"),
             QStringLiteral("file '/home/O'\\''Brien/a.mp4'\nfile '/tmp/b.mp4'\n"));
    // Backslashes are written as they are, and the chosen line ending is used for every line.
    QCOMPARE(concat_list_text({"C:\\t\\a.mp4"}, "\r\n"), QStringLiteral("file 'C:\\t\\a.mp4'\r\n"));
    // No files give an empty text.
    QCOMPARE(concat_list_text({}, "\n"), QString());
    // Each piece lasts its picture's length; an unknown length writes no directive.
    QCOMPARE(concat_list_text({"/t/a.mp4", "/t/b.mp4", "/t/c.mp4"}, {1.0, 0.0, 2.533333}, "\n"),
             QStringLiteral("file '/t/a.mp4'\nduration 1.000000\nfile '/t/b.mp4'\nfile '/t/c.mp4'\nduration 2.533333\n"));
    // Mono 44.1 kHz output for the join.
    SegmentFormat f = portrait_format();
    f.sample_rate = "44100";
    f.channels = 1;
    // The concat demuxer accepts any path (-safe 0) and copies the picture; the sound is resampled
    // from time zero to fill gaps between pieces, then encoded again.
    COMPARE_COMMAND(concat_command("ffmpeg", "/t/list.txt", f, "/t/joined.mp4"),
                    (QStringList{"ffmpeg", "-y", "-f", "concat", "-safe", "0", "-i", "/t/list.txt", "-c:v", "copy",
                                 "-af", "aresample=async=1:min_hard_comp=0.001:first_pts=0", "-c:a", "aac", "-ar",
                                 "44100", "-ac", "1", "-movflags", "+faststart", "/t/joined.mp4"}));
    // The final step copies every stream to the chosen output.
    COMPARE_COMMAND(final_copy_command("ffmpeg", "/t/j.mp4", "/o/out.mp4"),
                    (QStringList{"ffmpeg", "-y", "-i", "/t/j.mp4", "-c", "copy", "/o/out.mp4"}));
}

// Each row gives the soundtrack range, fades, probed track length and video length, and the filter
// the plan should make.
void TestStitchCommands::soundtrack_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");
    QTest::addColumn<double>("fade_in");
    QTest::addColumn<double>("fade_out");
    QTest::addColumn<double>("track_length");
    QTest::addColumn<double>("video_length");
    QTest::addColumn<QString>("filter");  // empty: no usable soundtrack

    // The fade-out ends with the shorter of the range and the video: min(60, 20) - 3 = 17 s.
    QTest::newRow("60 s track under a 20 s video, fade-out 3")
        << 0.0 << 60.0 << 0.0 << 3.0 << 0.0 << 20.0
        << "atrim=start=0.000:end=60.000,asetpts=PTS-STARTPTS,afade=t=out:st=17.000:d=3.000:curve=qsin,apad";
    // The 10 s range ends before the video, so the fade-out ends with it: 10 - 3 = 7 s; apad then
    // fills the rest with silence.
    QTest::newRow("10 s track under 20 s video: fade ends with the track")
        << 0.0 << 10.0 << 2.0 << 3.0 << 0.0 << 20.0
        << "atrim=start=0.000:end=10.000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=2.000:curve=qsin,"
           "afade=t=out:st=7.000:d=3.000:curve=qsin,apad";
    // With stop 0 the range runs for the probed length: 5 + 30 = 35 s.
    QTest::newRow("stop 0: range to start plus the probed length")
        << 5.0 << 0.0 << 0.0 << 0.0 << 30.0 << 20.0 << "atrim=start=5.000:end=35.000,asetpts=PTS-STARTPTS,apad";
    // With neither stop nor probed length, the video's 20 s is used: 1 + 20 = 21 s.
    QTest::newRow("stop 0 and no probe: the video length")
        << 1.0 << 0.0 << 0.0 << 0.0 << 0.0 << 20.0 << "atrim=start=1.000:end=21.000,asetpts=PTS-STARTPTS,apad";
    // A 9 s fade-out over a 4 s range is cut to the range: st 0, d 4.
    QTest::newRow("fade-out longer than the output soundtrack")
        << 0.0 << 4.0 << 0.0 << 9.0 << 0.0 << 20.0
        << "atrim=start=0.000:end=4.000,asetpts=PTS-STARTPTS,afade=t=out:st=0.000:d=4.000:curve=qsin,apad";
    // A stop equal to the start is treated as no stop: 5 + 8 = 13 s.
    QTest::newRow("stop equal to start: not a range, the probed length")
        << 5.0 << 5.0 << 0.0 << 0.0 << 8.0 << 20.0 << "atrim=start=5.000:end=13.000,asetpts=PTS-STARTPTS,apad";
}

// An empty expected filter would mean the plan returns nothing.
void TestStitchCommands::soundtrack() {
    QFETCH(double, start);
    QFETCH(double, stop);
    QFETCH(double, fade_in);
    QFETCH(double, fade_out);
    QFETCH(double, track_length);
    QFETCH(double, video_length);
    QFETCH(QString, filter);
    const auto plan = plan_soundtrack(start, stop, fade_in, fade_out, track_length, video_length);
    if (filter.isEmpty()) {
        QVERIFY(!plan.has_value());
        return;
    }
    QVERIFY(plan.has_value());
    QCOMPARE(plan->filter, filter);
}

// The soundtrack filter is wrapped as [1:a]...[aud], and the joined picture is copied.
void TestStitchCommands::soundtrack_command_forms() {
    SoundtrackMixRequest r;
    r.ffmpeg = "ffmpeg";
    r.joined_file = "/t/j.mp4";
    r.soundtrack = "/a/song.mp3";
    r.filter = "atrim=start=0.000:end=60.000,asetpts=PTS-STARTPTS,apad";
    r.video_length = 20.0;
    r.output = "/o/out.mp4";
    const QStringList head{"ffmpeg", "-y", "-i", "/t/j.mp4", "-i", "/a/song.mp3", "-filter_complex",
                           "[1:a]atrim=start=0.000:end=60.000,asetpts=PTS-STARTPTS,apad[aud]",
                           "-map", "0:v:0", "-map", "[aud]", "-c:v", "copy", "-c:a", "aac", "-ar", "48000", "-ac", "2"};
    // A known video length cuts the output at that length.
    COMPARE_COMMAND(soundtrack_mix_command(r), head + QStringList({"-t", "20.000", "/o/out.mp4"}));
    r.video_length = 0.0;
    // With a length of 0, -shortest ends the output at the shorter stream instead.
    COMPARE_COMMAND(soundtrack_mix_command(r), head + QStringList({"-shortest", "/o/out.mp4"}));
}

// The expected text is "rate/channels" with "-" for an absent field, "none" when no audio stream
// is found, or "error" when parsing throws.
void TestStitchCommands::probe_parsers_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");  // "rate/channels", "none" or "error"
    QTest::newRow("44.1 kHz mono") << R"({"streams":[{"sample_rate":"44100","channels":1}]})" << "44100/1";
    QTest::newRow("only channels") << R"({"streams":[{"channels":6}]})" << "-/6";
    QTest::newRow("no audio stream") << R"({"programs":[],"streams":[]})" << "none";
    QTest::newRow("no streams member") << R"({})" << "none";
    QTest::newRow("not JSON") << "garbage" << "error";
    // A channels field that is not a number throws instead of being read as absent.
    QTest::newRow("channels wrong type") << R"({"streams":[{"channels":[1]}]})" << "error";
}

// Any std::exception from the parser counts as "error".
void TestStitchCommands::probe_parsers() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QString actual;
    try {
        const auto format = parse_audio_format(json);
        actual = !format ? QStringLiteral("none")
                         : format->sample_rate.value_or("-") + "/" +
                               (format->channels ? QString::number(*format->channels) : QStringLiteral("-"));
    } catch (const std::exception&) {
        actual = QStringLiteral("error");
    }
    QCOMPARE(actual, expected);
    // The probe reads only the first audio stream's rate and channel count as JSON.
    COMPARE_COMMAND(audio_format_probe_command("ffprobe", "/v.mp4"),
                    (QStringList{"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=sample_rate,channels", "-of", "json", "/v.mp4"}));
}

// A missing streams member counts as sound; only an empty list means silent.
void TestStitchCommands::has_audio_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty streams: silent") << R"({"streams":[]})" << "silent";
    QTest::newRow("a stream") << R"({"streams":[{"codec_name":"aac"}]})" << "sound";
    QTest::newRow("no streams member: assume sound") << R"({})" << "sound";
    QTest::newRow("unreadable") << "{" << "error";
}

// An unreadable document throws, which shows as "error".
void TestStitchCommands::has_audio() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QString actual;
    try {
        actual = parse_has_audio(json) ? "sound" : "silent";
    } catch (const std::exception&) {
        actual = "error";
    }
    QCOMPARE(actual, expected);
    COMPARE_COMMAND(audio_stream_check_command("ffprobe", "/v.mp4"),
                    (QStringList{"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=codec_name", "-of", "json", "/v.mp4"}));
}

// A trimmed clip is read from its trim start for its trimmed length, picture and
// sound alike; the rest of the command is the untrimmed one's.
void TestStitchCommands::trimmed_video_commands() {
    // The untrimmed commands are taken first, so the trimmed ones can be built from them.
    VideoSegmentRequest r;
    r.ffmpeg = "ffmpeg";
    r.source = "/v/clip.mov";
    r.duration = 4.2;
    r.format = portrait_format();
    r.output = "/tmp/n.mp4";
    const QStringList whole_sound = video_command_with_sound(r);
    const QStringList whole_silence = video_command_with_silence(r);
    r.trim_start = 2.0;
    // Both values have six decimals and come right after "ffmpeg -y", so they apply to the input
    // that follows; -t is the trimmed length, not the end point.
    const QStringList cut{"-ss", "2.000000", "-t", "4.200000"};
    COMPARE_COMMAND(video_command_with_sound(r), whole_sound.mid(0, 2) + cut + whole_sound.mid(2));
    COMPARE_COMMAND(video_command_with_silence(r), whole_silence.mid(0, 2) + cut + whole_silence.mid(2));

    // The plan: the trimmed part's length and where it starts; untrimmed clips unchanged.
    QueueEntry trimmed = video_entry("/v/a.mp4");
    // The trimmed length is trim_end - trim_start = 6.2 - 2.0 = 4.2 s; the 12.5 s duration is not
    // used.
    trimmed.duration = 12.5;
    trimmed.trim_start = 2.0;
    trimmed.trim_end = 6.2;
    QueueEntry start_only = video_entry("/v/b.mp4");
    start_only.trim_start = 1.0;
    const std::vector<StitchClip> clips =
        build_clip_plan({trimmed, transition_entry("cross_fade", 1.0), start_only, video_entry("/v/c.mp4")});
    QCOMPARE(clips.size(), size_t(3));
    QVERIFY(qFuzzyCompare(*clips[0].duration, 4.2));
    QCOMPARE(*clips[0].trim_start, 2.0);
    QCOMPARE(clips[0].cross_fade_next, 1.0);
    QVERIFY(!clips[1].duration);  // length not probed yet: the probe's, less the start
    // An untold length is the probed length less the trim start: 10 - 1 = 9 s.
    QCOMPARE(untold_clip_length(clips[1], 10.0), 9.0);
    QVERIFY(!clips[2].trim_start);
    // With no trim start the probed length is used whole.
    QCOMPARE(untold_clip_length(clips[2], 10.0), 10.0);
}

// The expected commands differ from soundtrack_mix_command only in the filter graph.
void TestStitchCommands::clip_sound_under_soundtrack_command() {
    SoundtrackMixRequest r;
    r.ffmpeg = "ffmpeg";
    r.joined_file = "/t/j.mp4";
    r.soundtrack = "/a/song.mp3";
    r.filter = "apad";
    r.video_length = 20.0;
    r.output = "/o/out.mp4";
    SoundtrackMix mix;
    mix.clips_volume = 0.8;
    QStringList expected = soundtrack_mix_command(r);
    // The clips' sound at 0.8 is mixed with the track; duration=first ends the mix with the clips'
    // sound and normalize=0 keeps both levels.
    expected[expected.indexOf("-filter_complex") + 1] =
        "[1:a]apad[trk];[0:a]volume=0.800[mixclip];[mixclip][trk]amix=inputs=2:duration=first:dropout_transition=0:"
        "normalize=0[aud]";
    COMPARE_COMMAND(soundtrack_under_clips_command(r, mix), expected);
    mix.ducking = true;
    // With ducking, the clips' sound is split: one copy goes to the mix and the other is the key
    // that squeezes the track whenever the clips are heard.
    expected[expected.indexOf("-filter_complex") + 1] =
        "[1:a]apad[trk];[0:a]volume=0.800,asplit=2[mixclip][mixkey];[trk][mixkey]sidechaincompress=threshold=0.05:"
        "ratio=8:attack=20:release=150[mixtrack];[mixclip][mixtrack]amix=inputs=2:duration=first:"
        "dropout_transition=0:normalize=0[aud]";
    COMPARE_COMMAND(soundtrack_under_clips_command(r, mix), expected);
    // The soundtrack's own level joins its chain only when it is not as recorded.
    QCOMPARE(soundtrack_volume_suffix(SoundtrackMix{}), QString());
    mix.volume = 0.25;
    // A soundtrack level of 0.25 is written with three decimals after a leading comma, ready to
    // append to the plan's filter.
    QCOMPARE(soundtrack_volume_suffix(mix), QStringLiteral(",volume=0.250"));
}

// The block follows ffmpeg's loudnorm summary as JSON; %1 fills in the measured loudness.
void TestStitchCommands::loudness_measurement_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("measured");
    const QString block = "[Parsed_loudnorm_0 @ 0x5] \n{\n\t\"input_i\" : \"%1\",\n\t\"input_tp\" : \"-0.20\",\n"
                          "\t\"input_lra\" : \"0.10\",\n\t\"input_thresh\" : \"-14.10\",\n\t\"output_i\" : "
                          "\"-14.00\",\n\t\"normalization_type\" : \"dynamic\",\n\t\"target_offset\" : \"0.05\"\n}\n";
    QTest::newRow("measured") << "size=N/A time=00:00:03.00\n" + block.arg("-4.10") << true;
    // A loudness of "-inf" (silence) counts as no measurement.
    QTest::newRow("silence") << block.arg("-inf") << false;
    QTest::newRow("no block") << QString("Conversion failed!\n") << false;
    // A block cut short counts as no measurement rather than an error.
    QTest::newRow("broken block") << QString("{\"input_i\" : ") << false;
}

// Every field keeps the exact text from the block, so it can be passed back to loudnorm unchanged.
void TestStitchCommands::loudness_measurement() {
    QFETCH(QString, output);
    QFETCH(bool, measured);
    const auto m = parse_loudness_measurement(output);
    QCOMPARE(m.has_value(), measured);
    if (!m) return;
    QCOMPARE(m->input_i, QStringLiteral("-4.10"));
    QCOMPARE(m->input_tp, QStringLiteral("-0.20"));
    QCOMPARE(m->input_lra, QStringLiteral("0.10"));
    QCOMPARE(m->input_thresh, QStringLiteral("-14.10"));
    QCOMPARE(m->target_offset, QStringLiteral("0.05"));
}

// Measuring writes nothing: the first audio stream goes through loudnorm into the null muxer.
void TestStitchCommands::loudness_commands() {
    COMPARE_COMMAND(loudness_measure_command("ffmpeg", "/t/o.mp4"),
                    (QStringList{"ffmpeg", "-hide_banner", "-nostdin", "-i", "/t/o.mp4", "-map", "0:a:0", "-af",
                                 "loudnorm=I=-14:TP=-1:LRA=20:print_format=json", "-f", "null", "-"}));
    const LoudnessMeasurement m{"-4.10", "-0.20", "0.10", "-14.10", "0.05"};
    // The second pass gives the measured values back to loudnorm in linear mode, resamples to the
    // given rate and copies the picture.
    COMPARE_COMMAND(
        loudness_apply_command("ffmpeg", "/t/o.mp4", m, "44100", 2, "/o/even.mp4"),
        (QStringList{"ffmpeg", "-y", "-nostdin", "-i", "/t/o.mp4", "-map", "0:v:0", "-map", "0:a:0", "-c:v", "copy",
                     "-af",
                     "loudnorm=I=-14:TP=-1:LRA=20:measured_I=-4.10:measured_TP=-0.20:measured_LRA=0.10:"
                     "measured_thresh=-14.10:offset=0.05:linear=true,aresample=44100",
                     "-c:a", "aac", "-ar", "44100", "-ac", "2", "-movflags", "+faststart", "/o/even.mp4"}));
}

// Runs the slots without creating a GUI application.
QW_TEST_GUILESS_MAIN(TestStitchCommands)
#include "test_stitch_commands.moc"
