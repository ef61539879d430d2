// Queue records: entry text and icon, number forms, status line and total,
// and which editing buttons a selection allows.
#include "common/test_main.h"
#include "project/media_item.h"
#include "project/queue_entry.h"
#include "project/queue_summary.h"

#include <QTest>

using namespace qw;

// Registers ItemIcon with Qt's meta-type system, so display_data can add it as a test column and
// QFETCH in display can read it back out of the row.
Q_DECLARE_METATYPE(qw::ItemIcon)

namespace {

// Builds a QVariant holding std::nullptr_t. Unlike an invalid QVariant(), it stands for a key that
// is present but null, so rows can tell "null from file" apart from "not set".
QVariant null_value() { return QVariant::fromValue(nullptr); }

// Builds a video record whose duration key is always inserted, even when the value is invalid. The
// frame rate is added only when one is given. The file name at the end of the path is what the
// display text shows.
QVariantMap video(const QVariant& duration = QVariant(), const QVariant& frame_rate = QVariant(),
                  const QString& path = QStringLiteral("/media/clips/clip.mp4")) {
    QVariantMap m{{item_key::type, item_type::video}, {item_key::path, path}, {item_key::duration, duration}};
    if (frame_rate.isValid()) m.insert(item_key::frame_rate, frame_rate);
    return m;
}

// Builds an image record with a default duration of 5.0 s. Passing an invalid QVariant leaves the
// duration key out. Rotation is stored only when given.
QVariantMap image(const QVariant& duration = 5.0, const QVariant& rotation = QVariant()) {
    QVariantMap m{{item_key::type, item_type::image}, {item_key::path, QStringLiteral("/pics/beach.jpg")}};
    if (duration.isValid()) m.insert(item_key::duration, duration);
    if (rotation.isValid()) m.insert(item_key::rotation, rotation);
    return m;
}

// Builds a transition record. An invalid kind leaves out transition_type, and an invalid duration
// leaves out duration, so rows can exercise each fallback.
QVariantMap transition(const QVariant& kind, const QVariant& duration = 1.0) {
    QVariantMap m{{item_key::type, item_type::transition}};
    if (kind.isValid()) m.insert(item_key::transition_type, kind);
    if (duration.isValid()) m.insert(item_key::duration, duration);
    return m;
}

// A cross-fade transition that lasts 1.0 s unless told otherwise.
QVariantMap cross(const QVariant& duration = 1.0) { return transition(transition_kind::cross_fade, duration); }

// Builds a video record with optional trim points. An invalid start or end leaves that key out, so
// rows can build one-sided trims.
QVariantMap trimmed(const QVariant& duration, const QVariant& start, const QVariant& end,
                    const QVariant& frame_rate = QVariant()) {
    QVariantMap m = video(duration, frame_rate);
    if (start.isValid()) m.insert(item_key::trim_start, start);
    if (end.isValid()) m.insert(item_key::trim_end, end);
    return m;
}

}  // namespace

// Each *_data slot fills a table of named rows. QtTest then runs the slot of the same name without
// the suffix once per row, and that slot fetches the columns with QFETCH.
class TestQueueRecords : public QObject {
    Q_OBJECT
private slots:
    void seconds_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // format_seconds rounds to one decimal, half to even, on the stored double. 12.25 is exact
        // in binary, so it goes down to the even 12.2, while 12.75 goes up to 12.8.
        QTest::newRow("exact tie goes to even, down") << 12.25 << "12.2";
        QTest::newRow("exact tie goes to even, up") << 12.75 << "12.8";
        QTest::newRow("above the tie") << 12.26 << "12.3";
        // Neither 0.05 nor 0.15 is exact in binary, so the stored value, not the written one,
        // decides. Both rows end at 0.1.
        QTest::newRow("0.05 is stored just above the tie") << 0.05 << "0.1";
        QTest::newRow("0.15 is stored just below the tie") << 0.15 << "0.1";
        QTest::newRow("0.25 exact tie") << 0.25 << "0.2";
        QTest::newRow("short probe") << 0.04 << "0.0";
        QTest::newRow("whole") << 5.0 << "5.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // Rounding 9.96 carries into a new digit, giving 10.0 rather than 9.10 or 9.9.
        QTest::newRow("rounds up across a digit") << 9.96 << "10.0";
        QTest::newRow("long") << 3600.0 << "3600.0";
    }
    void seconds() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(format_seconds(value), expected);
    }

    // Whole frame rates show no decimals: 30.0 becomes "30". Other rates keep their fractional
    // digits, as in 12.5 and 29.97.
    void frame_rates_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 30.0 << "30";
        QTest::newRow("whole 24") << 24.0 << "24";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("two decimals") << 23.45 << "23.45";
        QTest::newRow("ntsc") << 29.97 << "29.97";
    }
    void frame_rates() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(format_frame_rate(value), expected);
    }

    // In item_display rows, changes tells whether the data yields display text at all. Every row
    // with false expects an empty text and ItemIcon::None.
    void display_data() {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ItemIcon>("icon");
        // The degree sign follows the rotation angle in image text.
        const QString deg = QString(QChar(0x00B0));
        QTest::newRow("image") << QVariant(image(5.0)) << true << "beach.jpg (5.0s)" << ItemIcon::Image;
        // A nonzero rotation is appended after the duration. The next row shows that a rotation of
        // 0 is left out of the text.
        QTest::newRow("image rotated") << QVariant(image(2.5, 90)) << true << QString("beach.jpg (2.5s, 90" + deg + ")")
                                       << ItemIcon::Image;
        QTest::newRow("image rotation back to 0") << QVariant(image(2.5, 0)) << true << "beach.jpg (2.5s)"
                                                  << ItemIcon::Image;
        // A missing or null image duration still shows as 5.0s.
        QTest::newRow("image without duration") << QVariant(image(QVariant())) << true << "beach.jpg (5.0s)"
                                                << ItemIcon::Image;
        QTest::newRow("image with null duration") << QVariant(image(null_value())) << true << "beach.jpg (5.0s)"
                                                  << ItemIcon::Image;
        QTest::newRow("image tie to even") << QVariant(image(12.25)) << true << "beach.jpg (12.2s)"
                                           << ItemIcon::Image;
        // A video with no known duration shows only its file name, with no parentheses.
        QTest::newRow("video before probing") << QVariant(video()) << true << "clip.mp4" << ItemIcon::Video;
        QTest::newRow("video null duration from file") << QVariant(video(null_value())) << true << "clip.mp4"
                                                       << ItemIcon::Video;
        // 12.26 rounds to 12.3, and the rate 30 prints without decimals.
        QTest::newRow("video probed") << QVariant(video(12.26, 30)) << true << "clip.mp4 (12.3s, 30 fps)"
                                      << ItemIcon::Video;
        QTest::newRow("video real rate") << QVariant(video(10.0, 12.5)) << true << "clip.mp4 (10.0s, 12.5 fps)"
                                         << ItemIcon::Video;
        // A rate stored as the real 30.0 prints the same as the whole number 30.
        QTest::newRow("video rate stored as real 30.0") << QVariant(video(10.0, 30.0)) << true
                                                        << "clip.mp4 (10.0s, 30 fps)" << ItemIcon::Video;
        QTest::newRow("video duration but no rate") << QVariant(video(7.0)) << true << "clip.mp4 (7.0s)"
                                                    << ItemIcon::Video;
        QTest::newRow("video null rate") << QVariant(video(7.0, null_value())) << true << "clip.mp4 (7.0s)"
                                         << ItemIcon::Video;
        // A rate with no duration is still shown on its own.
        QTest::newRow("video rate but no duration") << QVariant(video(QVariant(), 23.45)) << true
                                                    << "clip.mp4 (23.45 fps)" << ItemIcon::Video;
        QTest::newRow("video 0.04 s") << QVariant(video(0.04)) << true << "clip.mp4 (0.0s)" << ItemIcon::Video;
        // A trimmed video shows its kept length and then its full length: 6.2 − 2.0 = 4.2s of
        // 12.5s.
        QTest::newRow("video trimmed") << QVariant(trimmed(12.5, 2.0, 6.2, 30)) << true
                                       << "clip.mp4 (4.2s of 12.5s, 30 fps)" << ItemIcon::Video;
        // With only a start point, the end is taken as the clip's length: 12.5 − 10.0 = 2.5.
        QTest::newRow("video trimmed at the start") << QVariant(trimmed(12.5, 10.0, QVariant())) << true
                                                    << "clip.mp4 (2.5s of 12.5s)" << ItemIcon::Video;
        // An end past the clip's length is held to 5.0, so the kept part is 5.0 − 0 = 5.0 of 5.0.
        QTest::newRow("video trim end past its length") << QVariant(trimmed(5.0, QVariant(), 9.0)) << true
                                                        << "clip.mp4 (5.0s of 5.0s)" << ItemIcon::Video;
        // With a null duration, the kept length comes from the trim points alone, 3.0 − 1.0 = 2.0,
        // and no "of" part is shown.
        QTest::newRow("video trimmed before probing") << QVariant(trimmed(null_value(), 1.0, 3.0)) << true
                                                      << "clip.mp4 (2.0s)" << ItemIcon::Video;
        // A trim start stored as text is not used, so the whole 7.0s shows without an "of" part.
        QTest::newRow("trim text is ignored") << QVariant(trimmed(7.0, QStringLiteral("2"), QVariant())) << true
                                              << "clip.mp4 (7.0s)" << ItemIcon::Video;
        // Transitions show their kind's name and duration, with the icon matching the kind.
        QTest::newRow("fade in") << QVariant(transition(transition_kind::fade_in, 1.5)) << true << "Fade In (1.5s)"
                                 << ItemIcon::FadeIn;
        QTest::newRow("fade out") << QVariant(transition(transition_kind::fade_out, 2.0)) << true
                                  << "Fade Out (2.0s)" << ItemIcon::FadeOut;
        QTest::newRow("cross fade") << QVariant(cross(0.5)) << true << "Cross Fade (0.5s)" << ItemIcon::CrossFade;
        // A missing or unknown kind falls back to Cross Fade. A missing duration falls back to
        // 1.0s.
        QTest::newRow("transition kind missing") << QVariant(transition(QVariant())) << true << "Cross Fade (1.0s)"
                                                 << ItemIcon::CrossFade;
        QTest::newRow("transition kind unknown") << QVariant(transition(QStringLiteral("wipe"))) << true
                                                 << "Cross Fade (1.0s)" << ItemIcon::CrossFade;
        QTest::newRow("transition without duration") << QVariant(transition(transition_kind::fade_in, QVariant()))
                                                     << true << "Fade In (1.0s)" << ItemIcon::FadeIn;
        // A record with an unknown type, a record without a type, a non-map value and an invalid
        // QVariant all leave the item unchanged.
        QTest::newRow("unknown type left alone")
            << QVariant(QVariantMap{{item_key::type, QStringLiteral("audio")}}) << false << QString() << ItemIcon::None;
        QTest::newRow("missing type left alone") << QVariant(QVariantMap{{item_key::duration, 3.0}}) << false
                                                 << QString() << ItemIcon::None;
        QTest::newRow("not a record") << QVariant(QStringLiteral("clip.mp4")) << false << QString() << ItemIcon::None;
        QTest::newRow("no data") << QVariant() << false << QString() << ItemIcon::None;
    }
    void display() {
        QFETCH(QVariant, data);
        QFETCH(bool, changes);
        QFETCH(QString, text);
        QFETCH(ItemIcon, icon);
        const ItemDisplay d = item_display(data);
        QCOMPARE(d.changes, changes);
        QCOMPARE(d.text, text);
        QCOMPARE(d.icon, icon);
    }

    // Each status row pairs a queue with its expected status line. The suffix q follows the entry
    // count whenever there are two or more entries.
    void status_data() {
        QTest::addColumn<QVariantList>("entries");
        QTest::addColumn<QString>("expected");
        const QString q = QStringLiteral(" media files queued. Drag to reorder.");
        // An empty queue and a one-entry queue get fixed prompts. A lone transition counts as an
        // entry for this.
        QTest::newRow("empty") << QVariantList{} << "Ready. Add files and drag to reorder.";
        QTest::newRow("one video") << QVariantList{video(3.0)} << "Add at least 1 more file to stitch.";
        QTest::newRow("one transition") << QVariantList{cross()} << "Add at least 1 more file to stitch.";
        // A fade adds nothing to the total, so two entries give 4.0s.
        QTest::newRow("video and transition") << QVariantList{video(4.0), transition(transition_kind::fade_out)}
                                              << QString("2" + q + " (4.0s total)");
        // The trimmed clip counts 6.0 − 2.0 = 4.0, the cross-fade subtracts 1.0, and the last clip
        // adds 5.0, giving 8.0.
        QTest::newRow("trimmed video counts its part") << QVariantList{trimmed(10.0, 2.0, 6.0), cross(1.0), video(5.0)}
                                                      << QString("3" + q + " (8.0s total)");
        QTest::newRow("cross-fade between videos") << QVariantList{video(10.0), cross(1.0), video(5.0)}
                                                   << QString("3" + q + " (14.0s total)");
        // When a video's length is unknown, the known lengths are summed and the total gets a
        // leading "~".
        QTest::newRow("one unprobed") << QVariantList{video(12.5), video()} << QString("2" + q + " (~12.5s total)");
        QTest::newRow("unprobed null from file") << QVariantList{video(12.5), video(null_value())}
                                                 << QString("2" + q + " (~12.5s total)");
        // With no known length at all, the total in parentheses is left off.
        QTest::newRow("none probed") << QVariantList{video(), video()} << QString("2" + q);
        // A cross-fade with no clip before it subtracts nothing: 3.0 + 4.0 = 7.0.
        QTest::newRow("cross-fade first") << QVariantList{cross(2.0), video(3.0), video(4.0)}
                                          << QString("3" + q + " (7.0s total)");
        QTest::newRow("cross-fade last") << QVariantList{video(3.0), image(4.0), cross(2.0)}
                                         << QString("3" + q + " (7.0s total)");
        // A cross-fade after the last clip subtracts nothing, even when a fade follows it.
        QTest::newRow("cross-fade after the last media, before a fade")
            << QVariantList{video(3.0), image(4.0), cross(2.0), transition(transition_kind::fade_out)}
            << QString("4" + q + " (7.0s total)");
        // The cross-fade still sits between two clips despite the fades around it, so the total is
        // 3.0 + 4.0 − 2.0 = 5.0.
        QTest::newRow("other transitions in between still subtract")
            << QVariantList{video(3.0), transition(transition_kind::fade_out), cross(2.0),
                            transition(transition_kind::fade_in), image(4.0)}
            << QString("5" + q + " (5.0s total)");
        // Fade-in and fade-out durations are never added, so only the 5.0s image counts.
        QTest::newRow("fades add nothing") << QVariantList{transition(transition_kind::fade_in, 2.0), image(5.0),
                                                           transition(transition_kind::fade_out, 2.0)}
                                           << QString("3" + q + " (5.0s total)");
        // The render leaves out a cross-fade that a clip beside it does not outlast:
        // the total is what the video will last.
        QTest::newRow("cross-fades longer than the clips are left out")
            << QVariantList{video(1.0), cross(5.0), cross(5.0), video(1.0)} << QString("4" + q + " (2.0s total)");
        // The 1.0s clip does not outlast the 5.0s cross-fade, so the cross-fade is left out. The
        // unknown video then makes the total ~1.0.
        QTest::newRow("left out beside an unknown video too")
            << QVariantList{video(1.0), cross(5.0), video()} << QString("3" + q + " (~1.0s total)");
        // The 1.5s cross-fade is longer than both 1.0s photos, so it is left out: 1.0 + 1.0 = 2.0.
        QTest::newRow("two 1.0 s photos and a 1.5 s cross-fade")
            << QVariantList{image(1.0), cross(1.5), image(1.0)} << QString("3" + q + " (2.0s total)");
        // A clip must be strictly longer than the cross-fade. The 2.0s image equals it, so nothing
        // is subtracted: 2.0 + 3.0 = 5.0.
        QTest::newRow("a cross-fade as long as a clip is left out")
            << QVariantList{image(2.0), cross(2.0), image(3.0)} << QString("3" + q + " (5.0s total)");
        // The first cross-fade is kept, so the middle image counts as 1.8 − 1.0 = 0.8. That is not
        // longer than the second 1.0 cross-fade, so the second one is left out: 2 + 1.8 + 2 − 1 =
        // 4.8.
        QTest::newRow("the clip after a cross-fade counts shortened")
            << QVariantList{image(2.0), cross(1.0), image(1.8), cross(1.0), image(2.0)}
            << QString("5" + q + " (4.8s total)");
        // The first cross-fade is left out because the 1.0s clip does not outlast it. The middle
        // 2.0s image therefore stays whole and outlasts the second cross-fade, which is kept: 1 +
        // 2 + 2 − 1.5 = 3.5.
        QTest::newRow("a left-out cross-fade leaves the next clip whole")
            << QVariantList{image(1.0), cross(1.5), image(2.0), cross(1.5), image(2.0)}
            << QString("5" + q + " (3.5s total)");
        // Of two markers in a row, only the later 0.5s one subtracts: 3 + 3 − 0.5 = 5.5.
        QTest::newRow("only the last marker between two clips counts")
            << QVariantList{image(3.0), cross(1.0), cross(0.5), image(3.0)} << QString("4" + q + " (5.5s total)");
        // The trimmed clip counts as 10.0 − 8.0 = 2.0, which does not outlast the 2.5s cross-fade,
        // so that cross-fade is dropped: 2 + 5 = 7.
        QTest::newRow("a trimmed video counts its part for the rule")
            << QVariantList{trimmed(10.0, 8.0, QVariant()), cross(2.5), video(5.0)}
            << QString("3" + q + " (7.0s total)");
        // An unprobed video is treated as outlasting the cross-fade, so 1.0 is subtracted: ~(3 −
        // 1) = ~2.0.
        QTest::newRow("a video not probed yet counts as long enough")
            << QVariantList{image(3.0), cross(1.0), video()} << QString("3" + q + " (~2.0s total)");
        // A cross-fade without a duration subtracts its 1.0 default: 5 + 5 − 1 = 9.
        QTest::newRow("cross-fade without duration subtracts 1.0")
            << QVariantList{image(5.0), cross(QVariant()), image(5.0)} << QString("3" + q + " (9.0s total)");
        // A transition whose kind is "wipe" subtracts nothing, even though it displays as Cross
        // Fade.
        QTest::newRow("only explicit cross_fade kind subtracts")
            << QVariantList{image(5.0), transition(QStringLiteral("wipe"), 2.0), image(5.0)}
            << QString("3" + q + " (10.0s total)");
        // Unlike its display text, an image with no duration adds 0 to the total. It still counts
        // as known, so no "~" appears.
        QTest::newRow("image without duration adds nothing and stays known")
            << QVariantList{image(QVariant()), video(3.0)} << QString("2" + q + " (3.0s total)");
        // Entries that are not records raise the count but add nothing to the total.
        QTest::newRow("entries that are not records still count")
            << QVariantList{QVariant(QStringLiteral("junk")), video(2.0)} << QString("2" + q + " (2.0s total)");
        QTest::newRow("record without type counts but adds nothing")
            << QVariantList{QVariantMap{{item_key::duration, 9.0}}, video(2.0)} << QString("2" + q + " (2.0s total)");
        // The total 12.25 also rounds half to even, giving 12.2.
        QTest::newRow("tie to even in the total") << QVariantList{image(12.0), image(0.25)}
                                                  << QString("2" + q + " (12.2s total)");
    }
    // Entries are first turned into queue entries by queue_entries_from_data, then formatted by
    // queue_status_text.
    void status() {
        QFETCH(QVariantList, entries);
        QFETCH(QString, expected);
        QCOMPARE(queue_status_text(queue_entries_from_data(entries)), expected);
    }

    // The total is 10.0 only because the 20.0 cross-fade does not fit beside the 10.0 clip. The
    // unprobed video clears all_known.
    void estimate_flags() {
        const QueueTotal t = estimate_queue_total(queue_entries_from_data({video(10.0), cross(20.0), video()}));
        QCOMPARE(t.total, 10.0);  // the cross-fade is left out
        QVERIFY(!t.all_known);
        const QueueTotal k = estimate_queue_total(queue_entries_from_data({video(2.0), image(3.0)}));
        QCOMPARE(k.total, 5.0);
        QVERIFY(k.all_known);
    }

    // The cross-fade markers the render leaves out, by row.
    void left_out_cross_fades_data() {
        // rows holds the queue indices of the markers the render leaves out, or an empty list when
        // every marker is kept.
        QTest::addColumn<QVariantList>("entries");
        QTest::addColumn<QList<qsizetype>>("rows");
        QTest::newRow("kept") << QVariantList{image(2.0), cross(1.0), image(2.0)} << QList<qsizetype>{};
        QTest::newRow("too long for both") << QVariantList{image(1.0), cross(1.5), image(1.0)} << QList<qsizetype>{1};
        // The fade-in between the cross-fade and the image does not change the rule. The 1.5s
        // image does not outlast the 1.5s cross-fade, so row 1 is left out.
        QTest::newRow("too long for the one after")
            << QVariantList{video(9.0), cross(1.5), transition(transition_kind::fade_in), image(1.5)}
            << QList<qsizetype>{1};
        // Row 3 is reported because the middle image, shortened by the kept marker at row 1, lasts
        // only 0.8s.
        QTest::newRow("too long for a clip shortened by the one before")
            << QVariantList{image(2.0), cross(1.0), image(1.8), cross(1.0), image(2.0)} << QList<qsizetype>{3};
        // An unprobed video beside a cross-fade never causes it to be left out.
        QTest::newRow("beside a video not probed yet") << QVariantList{video(), cross(5.0), image(9.0)}
                                                      << QList<qsizetype>{};
        // The markers at row 0 (no clip before), row 5 (no clip after) and row 2 (followed by row
        // 3) are not reported for their length. The 0.5s marker at row 3 fits between the 1.0s
        // images.
        QTest::newRow("first, last, or replaced by a later marker: not for its length")
            << QVariantList{cross(9.0), image(1.0), cross(9.0), cross(0.5), image(1.0), cross(9.0)}
            << QList<qsizetype>{};
    }
    void left_out_cross_fades() {
        QFETCH(QVariantList, entries);
        QFETCH(QList<qsizetype>, rows);
        QCOMPARE(left_out_cross_fade_rows(queue_entries_from_data(entries)), rows);
    }

    // The records the window's commands store for new entries.
    void new_entry_records_data() {
        // data is what queue_entry_data returns for an entry built by a command. record is the
        // exact map it must equal.
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QVariantMap>("record");
        // A new video entry stores a null duration, present but null, rather than leaving the key
        // out.
        QTest::newRow("video: length null until probed")
            << queue_entry_data(video_entry("/m/a.mp4"))
            << QVariantMap{{"type", "video"}, {"path", "/m/a.mp4"}, {"duration", QVariant::fromValue(nullptr)}};
        QTest::newRow("image") << queue_entry_data(image_entry("/m/b.png", 2.5))
                               << QVariantMap{{"type", "image"}, {"path", "/m/b.png"}, {"duration", 2.5}};
        QTest::newRow("transition") << queue_entry_data(transition_entry("cross_fade", 1.5))
                                    << QVariantMap{{"type", "transition"}, {"transition_type", "cross_fade"},
                                                   {"duration", 1.5}};
    }
    void new_entry_records() {
        QFETCH(QVariant, data);
        QFETCH(QVariantMap, record);
        // The stored data must itself be a map, not another type that could be converted to one.
        QCOMPARE(data.typeId(), int(QMetaType::QVariantMap));
        const QVariantMap got = data.toMap();
        // Comparing the key lists first makes a missing or extra key fail, even when every shared
        // value matches.
        QCOMPARE(got.keys(), record.keys());
        for (auto it = record.begin(); it != record.end(); ++it) {
            // QVariant equality can match values of different types, such as numbers. The type
            // check pins the stored type, for example null rather than invalid.
            QCOMPARE(got.value(it.key()).typeId(), it->typeId());
            QCOMPARE(got.value(it.key()), *it);
        }
    }

    // A trim made valid for a 10 s clip: points inside it, the end after the
    // start, and a point at the clip's own edge left out.
    void bounded_trims_data() {
        // An invalid kept_start or kept_end means bounded_trim must return no value for that
        // point.
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QVariant>("kept_start");
        QTest::addColumn<QVariant>("kept_end");
        QTest::newRow("inside") << 2.0 << 6.5 << QVariant(2.0) << QVariant(6.5);
        // A start at 0 and an end at the clip's length are its own edges, so neither is kept.
        QTest::newRow("whole clip has no points") << 0.0 << 10.0 << QVariant() << QVariant();
        QTest::newRow("end beyond the clip") << 3.0 << 12.0 << QVariant(3.0) << QVariant();
        QTest::newRow("start before the clip") << -1.0 << 4.0 << QVariant() << QVariant(4.0);
        // An end before the start is moved to 0.1s after the start: 5.0 gives 5.1.
        QTest::newRow("end before start keeps the shortest part") << 5.0 << 4.0 << QVariant(5.0) << QVariant(5.1);
        // A start at the very end is pulled back to 9.9, leaving 0.1s. The end at 10.0 is an edge
        // and is dropped.
        QTest::newRow("start at the very end") << 10.0 << 10.0 << QVariant(9.9) << QVariant();
    }
    void bounded_trims() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QVariant, kept_start);
        QFETCH(QVariant, kept_end);
        // Every row trims a 10.0s clip.
        const TrimPoints points = bounded_trim(start, end, 10.0);
        QCOMPARE(points.start.has_value(), kept_start.isValid());
        QCOMPARE(points.end.has_value(), kept_end.isValid());
        // The kept values come from arithmetic such as 5.0 + 0.1, so a fuzzy compare is used
        // rather than exact equality.
        if (points.start) QVERIFY(qFuzzyCompare(*points.start, kept_start.toDouble()));
        if (points.end) QVERIFY(qFuzzyCompare(*points.end, kept_end.toDouble()));
    }

    // In these rows, set_duration is on when an image or transition is selected, and rotate only
    // when an image is. A video alone turns on neither.
    void selection_buttons_data() {
        QTest::addColumn<QVariantList>("selected");
        QTest::addColumn<bool>("duration");
        QTest::addColumn<bool>("rotate");
        QTest::newRow("nothing") << QVariantList{} << false << false;
        QTest::newRow("video") << QVariantList{video(1.0)} << false << false;
        QTest::newRow("image") << QVariantList{image()} << true << true;
        QTest::newRow("transition") << QVariantList{cross()} << true << false;
        QTest::newRow("video and image") << QVariantList{video(), image()} << true << true;
        QTest::newRow("video and transition") << QVariantList{video(), cross()} << true << false;
        // A selection holding only a non-record turns on no buttons.
        QTest::newRow("not a record") << QVariantList{QVariant(3)} << false << false;
    }
    void selection_buttons() {
        QFETCH(QVariantList, selected);
        QFETCH(bool, duration);
        QFETCH(bool, rotate);
        // The trim expectation is derived from each row rather than stored in a column.
        const SelectionActions a = selection_actions(queue_entries_from_data(selected));
        // Trim applies to one video at a time.
        QCOMPARE(a.trim, selected.size() == 1 && selected.first().toMap().value(item_key::type) == item_type::video);
        QCOMPARE(a.set_duration, duration);
        QCOMPARE(a.rotate, rotate);
    }
};

QW_TEST_GUILESS_MAIN(TestQueueRecords)
#include "test_queue_records.moc"
