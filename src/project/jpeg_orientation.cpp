#include "project/jpeg_orientation.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qw {

namespace {

constexpr quint16 ORIENTATION_TAG = 0x0112;
constexpr quint16 TIFF_SHORT = 3;
constexpr uchar MARKER_APP0 = 0xE0;
constexpr uchar MARKER_APP1 = 0xE1;
constexpr uchar MARKER_DQT = 0xDB;
constexpr uchar MARKER_SOS = 0xDA;
constexpr uchar MARKER_EOI = 0xD9;
// A segment's length field counts itself: at most 65535 bytes after the marker.
constexpr int MAX_SEGMENT_LENGTH = 0xFFFF;

// Each orientation as a mirror (left to right) followed by a clockwise turn.
struct Placement {
    bool mirrored;
    int degrees;
};
constexpr Placement PLACEMENTS[9] = {{false, 0},  {false, 0},  {true, 0},  {false, 180}, {true, 180},
                                     {true, 270}, {false, 90}, {true, 90}, {false, 270}};

int orientation_of(Placement p) {
    for (int o = 1; o <= 8; ++o)
        if (PLACEMENTS[o].mirrored == p.mirrored && PLACEMENTS[o].degrees == p.degrees) return o;
    return 1;
}

quint16 be16(const QByteArray& b, qsizetype at) { return quint16(uchar(b[at]) << 8 | uchar(b[at + 1])); }

// A marker segment before the picture data: its marker and where it starts
// (the 0xFF) and ends (one past its last byte).
struct Segment {
    uchar marker;
    qsizetype begin, end;
};

// The segments up to the first scan; nothing when the bytes are no JPEG or
// a length runs past the end.
std::optional<QList<Segment>> header_segments(const QByteArray& jpeg) {
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8) return std::nullopt;
    QList<Segment> segments;
    qsizetype pos = 2;
    while (pos + 1 < jpeg.size()) {
        if (uchar(jpeg[pos]) != 0xFF) return std::nullopt;
        qsizetype at = pos;
        while (at + 1 < jpeg.size() && uchar(jpeg[at + 1]) == 0xFF) ++at;  // fill bytes
        if (at + 1 >= jpeg.size()) return std::nullopt;
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == MARKER_SOS || marker == MARKER_EOI) return segments;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            pos = at + 2;
            continue;
        }
        if (at + 4 > jpeg.size()) return std::nullopt;
        const qsizetype length = be16(jpeg, at + 2);
        if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
        segments.append({marker, at, at + 2 + length});
        pos = at + 2 + length;
    }
    return std::nullopt;  // no picture data
}

bool is_exif(const QByteArray& jpeg, const Segment& s) {
    return s.marker == MARKER_APP1 && s.end - s.begin >= 4 + 6 && jpeg.mid(s.begin + 4, 5) == QByteArrayLiteral("Exif\0");
}

// The TIFF structure inside an EXIF block, in its own byte order.
class Tiff {
public:
    explicit Tiff(QByteArray bytes) : b_(std::move(bytes)) {}

    bool valid() const {
        if (b_.size() < 8) return false;
        const QByteArray order = b_.left(2);
        if (order != "II" && order != "MM") return false;
        if (u16(2) != 42) return false;
        const qint64 ifd = u32(4);
        return ifd >= 8 && ifd + 2 <= b_.size() && ifd + 2 + 12 * qint64(u16(ifd)) <= b_.size();
    }
    qsizetype ifd0() const { return qsizetype(u32(4)); }
    int entries() const { return u16(ifd0()); }
    qsizetype entry(int i) const { return ifd0() + 2 + 12 * i; }
    quint16 tag(int i) const { return u16(entry(i)); }
    // The next directory after the first, 0 when none (or when the pointer is cut off).
    quint32 next_ifd() const {
        const qsizetype at = entry(entries());
        return at + 4 <= b_.size() ? u32(at) : 0;
    }
    std::optional<int> orientation() const {
        for (int i = 0; i < entries(); ++i) {
            if (tag(i) != ORIENTATION_TAG) continue;
            const qsizetype e = entry(i);
            if (u16(e + 2) != TIFF_SHORT || u32(e + 4) != 1) return std::nullopt;
            const int value = u16(e + 8);
            return value >= 1 && value <= 8 ? std::optional<int>(value) : std::nullopt;
        }
        return std::nullopt;
    }
    // The orientation entry as a SHORT holding value.
    QByteArray orientation_entry(int value) const {
        QByteArray e;
        put16(e, ORIENTATION_TAG);
        put16(e, TIFF_SHORT);
        put32(e, 1);
        put16(e, quint16(value));
        put16(e, 0);
        return e;
    }
    // The bytes with the orientation set: the entry rewritten where it is, or
    // the first directory written again at the end with the entry added
    // (every value and every other directory stays at its offset).
    QByteArray with_orientation(int value) const {
        QByteArray out = b_;
        for (int i = 0; i < entries(); ++i)
            if (tag(i) == ORIENTATION_TAG) {
                out.replace(entry(i), 12, orientation_entry(value));
                return out;
            }
        if (out.size() % 2) out.append('\0');  // directories start on a word boundary
        const qsizetype at = out.size();
        QByteArray ifd;
        put16(ifd, quint16(entries() + 1));
        bool placed = false;
        for (int i = 0; i < entries(); ++i) {
            if (!placed && tag(i) > ORIENTATION_TAG) {
                ifd.append(orientation_entry(value));
                placed = true;
            }
            ifd.append(b_.mid(entry(i), 12));
        }
        if (!placed) ifd.append(orientation_entry(value));
        put32(ifd, next_ifd());
        out.append(ifd);
        QByteArray offset;
        put32(offset, quint32(at));
        out.replace(4, 4, offset);
        return out;
    }

    // A big-endian structure holding only the orientation.
    static QByteArray minimal(int value) {
        const Tiff header(QByteArrayLiteral("MM\0\x2a\0\0\0\x08"));
        QByteArray out = header.b_;
        header.put16(out, 1);
        out.append(header.orientation_entry(value));
        header.put32(out, 0);
        return out;
    }

private:
    bool little() const { return b_[0] == 'I'; }
    quint16 u16(qsizetype at) const {
        const uchar a = uchar(b_[at]), b = uchar(b_[at + 1]);
        return little() ? quint16(a | b << 8) : quint16(a << 8 | b);
    }
    quint32 u32(qsizetype at) const {
        const quint32 hi = u16(at), lo = u16(at + 2);
        return little() ? (lo << 16 | hi) : (hi << 16 | lo);
    }
    void put16(QByteArray& out, quint16 v) const {
        if (little()) out.append(char(v & 0xFF)).append(char(v >> 8));
        else out.append(char(v >> 8)).append(char(v & 0xFF));
    }
    void put32(QByteArray& out, quint32 v) const {
        if (little()) {
            put16(out, quint16(v & 0xFFFF));
            put16(out, quint16(v >> 16));
        } else {
            put16(out, quint16(v >> 16));
            put16(out, quint16(v & 0xFFFF));
        }
    }

    QByteArray b_;
};

QByteArray app1_segment(const QByteArray& tiff) {
    const QByteArray payload = QByteArrayLiteral("Exif\0\0") + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(MARKER_APP1)).append(char(length >> 8)).append(char(length & 0xFF));
    return segment + payload;
}

}  // namespace

int turned_orientation(int orientation, int rotation) {
    const Placement p = PLACEMENTS[orientation >= 1 && orientation <= 8 ? orientation : 1];
    // Mirror, turn, then turn further: the mirror stays, the turns add up.
    return orientation_of({p.mirrored, (((p.degrees + rotation) % 360) + 360) % 360});
}

std::optional<int> jpeg_orientation(const QByteArray& jpeg) {
    const auto segments = header_segments(jpeg);
    if (!segments) return std::nullopt;
    for (const Segment& s : *segments) {
        if (!is_exif(jpeg, s)) continue;
        const Tiff tiff(jpeg.mid(s.begin + 10, s.end - s.begin - 10));
        if (!tiff.valid()) return 1;
        return tiff.orientation().value_or(1);
    }
    return 1;
}

std::optional<QByteArray> jpeg_with_orientation(const QByteArray& jpeg, int orientation) {
    if (orientation < 1 || orientation > 8) return std::nullopt;
    const auto segments = header_segments(jpeg);
    if (!segments) return std::nullopt;
    for (const Segment& s : *segments) {
        if (!is_exif(jpeg, s)) continue;
        const Tiff tiff(jpeg.mid(s.begin + 10, s.end - s.begin - 10));
        // EXIF that does not hold together means nothing to any reader: a
        // block with the orientation alone takes its place.
        const QByteArray segment =
            app1_segment(tiff.valid() ? tiff.with_orientation(orientation) : Tiff::minimal(orientation));
        if (segment.size() - 2 > MAX_SEGMENT_LENGTH) return std::nullopt;
        QByteArray out = jpeg;
        out.replace(s.begin, s.end - s.begin, segment);
        return out;
    }
    // No EXIF yet: a block of its own, after the JFIF header when there is
    // one (that has to come first), else right after the start marker.
    qsizetype at = 2;
    if (!segments->isEmpty() && segments->first().marker == MARKER_APP0) at = segments->first().end;
    QByteArray out = jpeg;
    out.insert(at, app1_segment(Tiff::minimal(orientation)));
    return out;
}

std::optional<int> jpeg_quality_estimate(const QByteArray& jpeg) {
    // libjpeg's base luminance table (any order: only the sum is compared).
    static constexpr int BASE[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const auto segments = header_segments(jpeg);
    if (!segments) return std::nullopt;
    const double base_sum = std::accumulate(std::begin(BASE), std::end(BASE), 0.0);
    for (const Segment& s : *segments) {
        if (s.marker != MARKER_DQT) continue;
        qsizetype at = s.begin + 4;
        while (at < s.end) {
            const uchar head = uchar(jpeg[at]);
            const bool wide = head >> 4;
            const qsizetype size = wide ? 128 : 64;
            if (at + 1 + size > s.end) break;
            if ((head & 0x0F) == 0) {
                double sum = 0;
                for (int i = 0; i < 64; ++i)
                    sum += wide ? be16(jpeg, at + 1 + 2 * i) : uchar(jpeg[at + 1 + i]);
                // libjpeg scales the base table by 5000 / quality below 50 and by
                // 200 - 2 * quality from 50 up (in percent).
                const double scale = 100.0 * sum / base_sum;
                const double quality = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
                return std::clamp(int(std::lround(quality)), 1, 100);
            }
            at += 1 + size;
        }
    }
    return std::nullopt;
}

}  // namespace qw
