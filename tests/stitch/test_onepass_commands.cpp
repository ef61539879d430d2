// Tables of queues for the single-pass engine's plan and argument lists.

#include "common/test_main.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"

#include <QTest>

using namespace qw;

namespace {

// Tests the single-pass engine's planning and its ffmpeg argument lists. onepass_entries turns
// clips and their per-clip facts into entries, and split_passes groups those entries into passes.
// entries_length gives the output length in seconds. onepass_command, onepass_filter_graph and
// onepass_join_command build argument lists, which are compared word for word. The file also
// covers helpers that read ffmpeg and ffprobe output: progress lines, graph refusals and stream
// kinds.
StitchClip clip(const QString& path, const QString& type, std::optional<double> duration, double cf = 0.0) {
    StitchClip c;
    c.path = path;
    c.type = type;
    c.duration = duration;
    c.cross_fade_next = cf;
    return c;
}

// Writes one pass per group, with entry paths joined by spaces and a "~" after any entry that
// cross-fades into the next; passes are separated by " | ", so passes {a} and {b~, c} print as "a
// | b~ c".
QString print(const std::vector<std::vector<OnePassEntry>>& passes) {
    QStringList out;
    for (const auto& pass : passes) {
        QStringList names;
        for (const auto& e : pass) names << e.path + (e.cross_fade_next > 0 ? QStringLiteral("~") : QString());
        out << names.join(' ');
    }
    return out.join(" | ");
}

}  // namespace

// Each *_data slot fills the rows that its same-named slot then runs once per row.
class TestOnePassCommands : public QObject {
    Q_OBJECT
private slots:
    void cross_fades_and_passes_data();
    void cross_fades_and_passes();
    void command_data();
    void command();
    void decode_threads();
    void join_command();
    void clip_sound_under_soundtrack();
    void trimmed_input();
    void progress_lines();
    void graph_refusals_data();
    void graph_refusals();
    void stream_kinds_data();
    void stream_kinds();
};

void TestOnePassCommands::cross_fades_and_passes_data() {
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<QList<double>>("cross_fades");
    QTest::addColumn<int>("per_pass");
    QTest::addColumn<QString>("passes");      // "~": cross-fades into the next entry
    QTest::addColumn<QList<double>>("bypassed");
    QTest::addColumn<double>("length");       // seconds at 24 fps
    // Lengths 2+3+2 give 7 seconds, less the one 1-second cross-fade, for 6; a limit of 12 per
    // pass holds all three clips.
    QTest::newRow("one pass") << QList<double>{2, 3, 2} << QList<double>{0, 1, 0} << 12 << "a b~ c"
                              << QList<double>{} << 6.0;
    // With 2 per pass, b and the c it fades into stay together, so cuts fall only before b and
    // after c; the length is 2+3+2+2−1 = 8.
    QTest::newRow("cut only between chains") << QList<double>{2, 3, 2, 2} << QList<double>{0, 1, 0, 0} << 2
                                             << "a | b~ c | d" << QList<double>{} << 8.0;
    // Three 0.5-second fades link all four clips, so no cut is allowed despite the limit of 2; the
    // length is 8−1.5 = 6.5.
    QTest::newRow("a chain longer than a pass stays whole")
        << QList<double>{2, 2, 2, 2} << QList<double>{0.5, 0.5, 0.5, 0} << 2 << "a~ b~ c~ d" << QList<double>{} << 6.5;
    // The 1-second fade is as long as a itself, so it is left out and reported as bypassed; the
    // length is then 1+2 = 3.
    QTest::newRow("equal length is bypassed") << QList<double>{1, 2} << QList<double>{1, 0} << 12 << "a b"
                                              << QList<double>{1} << 3.0;
    // b lasts 1.5 after the first cross-fade: too short for the second one of 1.5.
    QTest::newRow("shortened by the cross-fade before")
        << QList<double>{2, 2, 4} << QList<double>{0.5, 1.5, 0} << 12 << "a~ b c" << QList<double>{1.5} << 7.5;
    // A fade on the last clip has no clip to fade into, so it gets no "~", does not shorten
    // anything, and is not reported as bypassed.
    QTest::newRow("cross-fade after the last clip") << QList<double>{2} << QList<double>{1} << 12 << "a"
                                                    << QList<double>{} << 2.0;
}

void TestOnePassCommands::cross_fades_and_passes() {
    QFETCH(QList<double>, durations);
    QFETCH(QList<double>, cross_fades);
    QFETCH(int, per_pass);
    QFETCH(QString, passes);
    QFETCH(QList<double>, bypassed);
    QFETCH(double, length);
    std::vector<StitchClip> clips;
    std::vector<OnePassClipFacts> facts;
    for (qsizetype i = 0; i < durations.size(); ++i) {
        // Clips are named a, b, c… by their index, so the expected pass strings can use letters.
        clips.push_back(clip(QString(QChar(char16_t(u'a' + i))), "video", durations[i], cross_fades[i]));
        facts.push_back({durations[i], true});
    }
    QList<double> left_out;
    // left_out collects the durations of the cross-fades the planner dropped.
    const auto entries = onepass_entries(clips, facts, 24, &left_out);
    QCOMPARE(print(split_passes(entries, per_pass)), passes);
    QCOMPARE(left_out, bypassed);
    QCOMPARE(entries_length(entries, 24), length);
}

void TestOnePassCommands::command_data() {
    QTest::addColumn<bool>("soundtrack");
    QTest::addColumn<bool>("piece");
    QTest::addColumn<QStringList>("expected");
    // Scales into 1920×1080 while keeping the aspect ratio (sample aspect included), then pads the
    // picture centred on black; the landscape canvas gives these numbers.
    const QString fit = "scale=w='min(1920,iw*sar*1080/ih)':h='min(1080,ih*1920/(iw*sar))',setsar=1,pad=w=1920:h=1080:"
                        "x='(1920-iw)/2':y='(1080-ih)/2':color=black";
    // Laid over black, so that transparent areas show black.
    // Turned, fitted, laid over black and converted once, then repeated.
    const QString still = "[0:v]trim=end_frame=1,transpose=1," + fit + ",format=gbrap,premultiply=inplace=1" +
                          ",format=yuv420p,loop=loop=50:size=1:start=0,setpts=N/25/TB,fade=t=in:st=0:d=0.500,eq=eval=frame:"
                          "gamma='if(lte(t,0.500),0.2+0.8*(t/0.500),1.0)',fps=24/1,tpad=stop=-1:stop_mode=clone,"
                          "trim=end_frame=48,setpts=PTS-STARTPTS,format=yuv420p[v0]";
    // The still has no sound, so silence stands in for it: 96000 samples are 2 seconds at 48000,
    // faded in over the same 0.5 seconds as the picture.
    const QString still_sound = "anullsrc=channel_layout=stereo:sample_rate=48000,aformat=sample_fmts=fltp,"
                                "atrim=end_sample=96000,afade=t=in:st=0:d=0.500:curve=qsin[a0]";
    // The video clip is 1.5 s × 24 fps = 36 frames; tpad clones the last frame in case the source
    // runs short.
    const QString video = "[1:v]" + fit + ",fps=24/1,tpad=stop=-1:stop_mode=clone,trim=end_frame=36,"
                          "setpts=PTS-STARTPTS,format=yuv420p[v1]";
    // apad and then atrim make the clip's sound exactly 1.5 s × 48000 = 72000 samples, whatever
    // its own length.
    const QString video_sound = "[1:a]aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:"
                                "channel_layouts=stereo,apad,atrim=end_sample=72000[a1]";
    // Only the 24 overlapping frames go through xfade (and its 4:4:4); the rest is cut off and joined.
    const QString fades = "[v0]split=2[v0b][v0t];[v0b]trim=end_frame=24[b0];"
                          "[v0t]trim=start_frame=24,setpts=PTS-STARTPTS[t0];[v1]split=2[v1h][v1b];"
                          "[v1h]trim=end_frame=24[h1];[v1b]trim=start_frame=24:end_frame=36,setpts=PTS-STARTPTS[b1];"
                          "[t0][h1]xfade=transition=fade:duration=1.000:offset=0,format=yuv420p[x1];"
                          "[b0][x1][b1]concat=n=3:v=1:a=0[c0]";
    // The still's cross_fade_next of 1.0 sets the sound fade; on the picture side, 24 + 24 + 12 =
    // 60 frames give 2.5 s, which is 2 + 1.5 − 1.
    const QString sound_fade = "[a0][a1]acrossfade=d=1.000[y1]";
    // -progress pipe:1 sends machine-readable progress to standard output, where progress_out_time
    // reads it.
    const QStringList head{"ffmpeg", "-y", "-nostdin", "-nostats", "-progress", "pipe:1", "-i", "/m/p%1.png",
                           "-i", "/m/v.mp4"};
    const QStringList enc{"-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-r", "24/1"};
    const QStringList aac{"-c:a", "aac", "-ar", "48000", "-ac", "2"};
    QStringList with_sound = head;
    // Inserted before the first "-i" so that the "%" in the still's path is not read as an
    // image-sequence pattern.
    with_sound.insert(6, "-pattern_type");
    with_sound.insert(7, "none");
    // Taken before the filter graph is added, for the soundtrack row that brings its own graph.
    QStringList plain = with_sound;
    // The graph's chains are joined with ';', and the final null and anull filters only rename the
    // last labels to the mapped outputs.
    with_sound << "-filter_complex"
               << QStringList{still, still_sound, video, video_sound, fades, sound_fade, "[c0]null[vout]",
                              "[y1]anull[aout]"}.join(';')
               << "-map" << "[vout]" << "-map" << "[aout]" << enc << aac << "-movflags" << "+faststart" << "/o/out.mp4";
    QTest::newRow("clips' own sound") << false << false << with_sound;
    QStringList piece = with_sound;
    // A piece keeps its sound as PCM instead of AAC and drops -movflags; the flag's value is
    // removed first so that the index of the flag itself is still right.
    piece[piece.indexOf("aac")] = "pcm_s16le";
    piece.removeAt(piece.indexOf("-movflags") + 1);
    piece.removeAt(piece.indexOf("-movflags"));
    QTest::newRow("piece keeps PCM sound") << false << true << piece;
    QStringList track = plain;
    // With a soundtrack the clips' own sound chains are left out; the soundtrack is the third
    // input, [2:a], and is cut to 120000 samples, which is 2.5 s at 48000.
    track << "-i" << "/m/t.m4a" << "-filter_complex"
          << QStringList{still, video, fades, "[c0]null[vout]",
                         "[2:a]atrim=start=0.000:end=9.000,apad,aresample=48000,atrim=end_sample=120000[aout]"}
                 .join(';')
          << "-map" << "[vout]" << "-map" << "[aout]" << enc << aac << "-movflags" << "+faststart" << "/o/out.mp4";
    QTest::newRow("soundtrack") << true << false << track;
}

void TestOnePassCommands::command() {
    QFETCH(bool, soundtrack);
    QFETCH(bool, piece);
    QFETCH(QStringList, expected);
    // The still lasts 2 seconds, cross-fades for 1 second into the video, is turned 90 degrees
    // (transpose=1) and fades in over 0.5 seconds.
    StitchClip still = clip("/m/p%1.png", "image", 2.0, 1.0);
    still.rotation = 90;
    still.fade_in = 0.5;
    OnePassRequest r;
    r.ffmpeg = "ffmpeg";
    // The still's fact is false and the video's true; only the video's sound is read from its
    // input as [1:a].
    r.entries = onepass_entries({still, clip("/m/v.mp4", "video", 1.5)}, {{2.0, false}, {1.5, true}}, 24);
    r.format.canvas = canvas_for("landscape");
    r.format.frame_rate_text = "24/1";
    if (soundtrack) r.soundtrack = OnePassSoundtrack{"/m/t.m4a", "atrim=start=0.000:end=9.000,apad"};
    r.piece = piece;
    r.output = "/o/out.mp4";
    const QStringList actual = onepass_command(r);
    // Prints the whole actual command on a mismatch, then compares word by word, so a failure
    // names the first word that differs.
    if (actual != expected) qInfo().noquote() << "\n" + actual.join(' ');
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) QCOMPARE(actual[i], expected[i]);
}

void TestOnePassCommands::decode_threads() {
    OnePassRequest r;
    r.ffmpeg = "ffmpeg";
    r.entries = onepass_entries({clip("/m/p.png", "image", 1.0), clip("/m/v.mp4", "video", 1.0)}, {{1, false}, {1, true}},
                                24);
    r.soundtrack = OnePassSoundtrack{"/m/t.m4a", "apad"};
    r.output = "/o/out.mp4";
    // One decoding thread per clip input; the soundtrack's input gets no -threads.
    r.decode_threads = 1;
    const QString command = onepass_command(r).join(' ');
    // Every clip's decoder, not the soundtrack's.
    QVERIFY2(command.contains("-threads 1 -i /m/p.png -threads 1 -i /m/v.mp4 -i /m/t.m4a -filter_complex"),
             qPrintable(command));
    // Zero leaves the option out entirely.
    r.decode_threads = 0;
    QVERIFY(!onepass_command(r).contains("-threads"));
}

void TestOnePassCommands::join_command() {
    OnePassJoinRequest r;
    r.ffmpeg = "ffmpeg";
    r.list_file = "/t/list.txt";
    r.output = "/o/out.mp4";
    // Without a soundtrack the join copies the pieces' video and re-encodes their sound; -safe 0
    // lets the concat list name any path.
    QCOMPARE(onepass_join_command(r).join(' '),
             QStringLiteral("ffmpeg -y -nostdin -nostats -progress pipe:1 -f concat -safe 0 -i /t/list.txt -map 0:v:0 "
                            "-map 0:a:0 -c:v copy -c:a aac -ar 48000 -ac 2 -movflags +faststart /o/out.mp4"));
    r.soundtrack = OnePassSoundtrack{"/m/t.m4a", "apad"};
    // The soundtrack is cut to the joined length: 2.5 s × 48000 = 120000 samples.
    r.length = 2.5;
    QCOMPARE(onepass_join_command(r).join(' '),
             QStringLiteral("ffmpeg -y -nostdin -nostats -progress pipe:1 -f concat -safe 0 -i /t/list.txt -i /m/t.m4a "
                            "-filter_complex [1:a]apad,aresample=48000,atrim=end_sample=120000[aout] -map 0:v:0 -map "
                            "[aout] -c:v copy -c:a aac -ar 48000 -ac 2 -movflags +faststart /o/out.mp4"));
}

// The clips' sound kept under the soundtrack: in one pass the joined clip sound
// and the soundtrack meet in the mix; pieces keep their sound and the join mixes.
void TestOnePassCommands::clip_sound_under_soundtrack() {
    OnePassRequest r;
    r.ffmpeg = "ffmpeg";
    r.entries = onepass_entries({clip("/m/v.mp4", "video", 1.5)}, {{1.5, true}}, 24);
    r.format.canvas = canvas_for("square");
    r.format.frame_rate_text = "24/1";
    r.soundtrack = OnePassSoundtrack{"/m/t.m4a", "apad"};
    // Gives volume=0.500 on the clips' sound before it is mixed; amix with duration=first keeps
    // the mix as long as the clips' sound, and normalize=0 keeps the levels as they are.
    r.mix.clips_volume = 0.5;
    r.output = "/o/out.mp4";
    const QString graph = onepass_filter_graph(r);
    QVERIFY2(graph.contains("[a0]anull[clipsound]"), qPrintable(graph));
    QVERIFY2(graph.contains("[1:a]apad,aresample=48000,atrim=end_sample=72000[track];[clipsound]volume=0.500[mixclip];"
                            "[mixclip][track]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[aout]"),
             qPrintable(graph));
    // A square canvas makes the fitted picture pad to 1080×1080.
    QVERIFY2(graph.contains("pad=w=1080:h=1080"), qPrintable(graph));
    // A piece does no mixing: its sound leaves the graph as the clips' sound alone and is written
    // as PCM, leaving the mix to the join.
    r.piece = true;
    const QStringList piece = onepass_command(r);
    QCOMPARE(piece[piece.indexOf("-c:a") + 1], QStringLiteral("pcm_s16le"));
    QVERIFY(onepass_filter_graph(r).endsWith("[a0]anull[aout]"));

    OnePassJoinRequest join;
    join.ffmpeg = "ffmpeg";
    join.list_file = "/t/list.txt";
    join.soundtrack = r.soundtrack;
    // The join applies the same volume to the joined sound, [0:a], and mixes it with the
    // soundtrack cut to 2.5 seconds.
    join.mix = r.mix;
    join.length = 2.5;
    join.output = "/o/out.mp4";
    const QStringList joined = onepass_join_command(join);
    QCOMPARE(joined[joined.indexOf("-filter_complex") + 1],
             QStringLiteral("[1:a]apad,aresample=48000,atrim=end_sample=120000[track];[0:a]volume=0.500[mixclip];"
                            "[mixclip][track]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[aout]"));
}

void TestOnePassCommands::trimmed_input() {
    StitchClip video = clip("/m/v.mp4", "video", 4.2);
    // The 2-second trim start makes -ss and -t come before the clip's -i, which seeks in the
    // input.
    video.trim_start = 2.0;
    OnePassRequest r;
    r.ffmpeg = "ffmpeg";
    r.entries = onepass_entries({video, clip("/m/w.mp4", "video", 1.0)}, {{4.2, true}, {1.0, true}}, 30);
    r.format.frame_rate_text = "30/1";
    r.output = "/o/out.mp4";
    const QStringList command = onepass_command(r);
    // The trimmed clip's -ss, its value, -t and its value are the four words before its -i.
    const qsizetype first = command.indexOf("-i");
    QCOMPARE(command.mid(first - 4, 6), (QStringList{"-ss", "2.000000", "-t", "4.200000", "-i", "/m/v.mp4"}));
    QCOMPARE(command[first + 2], QStringLiteral("-i"));  // the untrimmed clip has no cut
    // 4.2 seconds at 30 fps gives 126 frames.
    QCOMPARE(r.entries[0].frames, qint64(126));
}

void TestOnePassCommands::progress_lines() {
    // out_time_us is in microseconds, so 1500000 reads as 1.5 seconds; "N/A" and the out_time_ms
    // key give no value.
    QCOMPARE(progress_out_time("out_time_us=1500000"), std::optional<double>(1.5));
    QCOMPARE(progress_out_time("out_time_us=N/A"), std::nullopt);
    QCOMPARE(progress_out_time("out_time_ms=1500000"), std::nullopt);
    QVERIFY(is_progress_line("progress=continue"));
    QVERIFY(is_progress_line("stream_0_0_q=28.0"));
    QVERIFY(!is_progress_line("[libx264 @ 0x1] frame=  10"));
    QCOMPARE(frame_rate_value("29.97/1"), 29.97);
    QCOMPARE(frame_rate_value("30000/1001"), 30000.0 / 1001);
    // An unusable rate such as 0/0 falls back to 30.
    QCOMPARE(frame_rate_value("0/0"), 30.0);
}

// Only a refused graph sends the queue to the segment engine; a failure that
// engine would meet again ends the run at once. Lines as ffmpeg 5.1 prints them.
void TestOnePassCommands::graph_refusals_data() {
    // True marks output the segment engine could get past; false marks output that ends the run.
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("refusal");
    QTest::newRow("filter missing") << "No such filter: 'xfade2'\nError initializing complex filters.\n" << true;
    QTest::newRow("bad stream label")
        << "Stream specifier ':a' in filtergraph description [1:a]anull[a] matches no streams.\n" << true;
    QTest::newRow("configure failure") << "Error reinitializing filters!\nFailed to inject frame into filter network: "
                                          "Invalid argument\n" << true;
    QTest::newRow("sound without a usable decoder")
        << "[sonic @ 0x1] The decoder 'sonic' is experimental but experimental codecs are not enabled, add "
           "'-strict -2' if you want to use it.\nError while opening decoder for input stream #0:1 : Function not "
           "implemented\n" << true;
    QTest::newRow("output folder gone")
        << "[mp4 @ 0x1] Could not open /gone/.out.part-1.mp4: No such file or directory\n" << false;
    QTest::newRow("disk full") << "av_interleaved_write_frame(): No space left on device\n" << false;
    QTest::newRow("broken input") << "/m/clip.mp4: Invalid data found when processing input\n" << false;
    QTest::newRow("nothing said") << "" << false;
}

void TestOnePassCommands::graph_refusals() {
    QFETCH(QString, output);
    QFETCH(bool, refusal);
    QCOMPARE(is_graph_refusal(output), refusal);
}

// One probe tells the picture (cover art is none) and the sound, as the two checks it replaces did.
void TestOnePassCommands::stream_kinds_data() {
    // picture and sound give the expected flags; throws marks text that must raise
    // std::runtime_error.
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("throws");
    const QString video = R"({"codec_type": "video", "disposition": {"attached_pic": 0}})";
    const QString cover = R"({"codec_type": "video", "disposition": {"attached_pic": 1}})";
    const QString audio = R"({"codec_type": "audio", "disposition": {"attached_pic": 0}})";
    QTest::newRow("picture and sound") << "{\"streams\": [" + video + "," + audio + "]}" << true << true << false;
    QTest::newRow("silent") << "{\"streams\": [" + video + "]}" << true << false << false;
    QTest::newRow("sound with cover art") << "{\"streams\": [" + audio + "," + cover + "]}" << false << true << false;
    QTest::newRow("no streams") << "{\"streams\": []}" << false << false << false;
    // With no "streams" key, the parse reports sound but no picture.
    QTest::newRow("no listing") << "{}" << false << true << false;
    QTest::newRow("not JSON") << "Invalid data found" << true << true << true;
    QTest::newRow("streams not a list") << "{\"streams\": 3}" << true << true << true;
}

void TestOnePassCommands::stream_kinds() {
    QFETCH(QString, json);
    QFETCH(bool, picture);
    QFETCH(bool, sound);
    QFETCH(bool, throws);
    if (throws) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_stream_kinds(json));
        return;
    }
    const StreamKinds kinds = parse_stream_kinds(json);
    QCOMPARE(kinds.picture, picture);
    QCOMPARE(kinds.sound, sound);
    // The probe asks only for each stream's codec type and attached-picture flag, as JSON.
    QCOMPARE(stream_kinds_command("ffprobe", "/m/v.mp4").join(' '),
             "ffprobe -v error -show_entries stream=codec_type:stream_disposition=attached_pic -of json /m/v.mp4");
}

QW_TEST_GUILESS_MAIN(TestOnePassCommands)
#include "test_onepass_commands.moc"
