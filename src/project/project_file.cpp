#include "project/project_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace qw {
namespace {

// --- writing ------------------------------------------------------------

// Shortest text that reads back as the same double, always with a point or an
// exponent: fixed notation for 1e-4 <= |v| < 1e16, else d.ddde+XX.
std::string real_text(double value) {
    if (!std::isfinite(value)) return "null";  // JSON has no NaN or infinity
    std::string out;
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0) return out + "0.0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    const int n = int(digits.size());
    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) return out + "0." + std::string(size_t(-point), '0') + digits;
        if (point >= n) return out + digits + std::string(size_t(point - n), '0') + ".0";
        return out + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    char exp_buf[16];
    std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp_buf;
}

void append_hex_escape(std::string& out, char16_t unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(unit));
    out += buf;
}

// A JSON string with every character outside printable ASCII escaped, as
// UTF-16 code units (a surrogate pair beyond the Basic Multilingual Plane).
std::string string_text(const QString& text) {
    std::string out = "\"";
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) append_hex_escape(out, c);
            else out += char(c);
        }
    }
    out += '"';
    return out;
}

bool is_integer_type(int type_id) {
    switch (type_id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

class Writer {
public:
    explicit Writer(std::string line_end) : line_end_(std::move(line_end)) {}

    void value(const QVariant& v, int level) {
        const int type = v.typeId();
        if (!v.isValid() || v.isNull() || type == QMetaType::Nullptr) {
            out_ += "null";
        } else if (type == QMetaType::Bool) {
            out_ += v.toBool() ? "true" : "false";
        } else if (is_integer_type(type)) {
            out_ += type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt
                        ? std::to_string(v.toULongLong())
                        : std::to_string(v.toLongLong());
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            out_ += real_text(v.toDouble());
        } else if (type == QMetaType::QVariantMap) {
            const QVariantMap map = v.toMap();
            std::vector<std::pair<QString, QVariant>> members;
            for (auto it = map.cbegin(); it != map.cend(); ++it) members.emplace_back(it.key(), it.value());
            object(members, level);
        } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
            array(v.toList(), level);
        } else {
            out_ += string_text(v.toString());
        }
    }

    void object(const std::vector<std::pair<QString, QVariant>>& members, int level) {
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += "{";
        for (size_t i = 0; i < members.size(); ++i) {
            out_ += line_end_ + indent(level + 1) + string_text(members[i].first) + ": ";
            value(members[i].second, level + 1);
            if (i + 1 < members.size()) out_ += ",";
        }
        out_ += line_end_ + indent(level) + "}";
    }

    void array(const QVariantList& items, int level) {
        if (items.isEmpty()) {
            out_ += "[]";
            return;
        }
        out_ += "[";
        for (qsizetype i = 0; i < items.size(); ++i) {
            out_ += line_end_ + indent(level + 1);
            value(items[i], level + 1);
            if (i + 1 < items.size()) out_ += ",";
        }
        out_ += line_end_ + indent(level) + "]";
    }

    const std::string& text() const { return out_; }

private:
    static std::string indent(int level) { return std::string(size_t(level) * 4, ' '); }

    std::string line_end_;
    std::string out_;
};

// --- reading ------------------------------------------------------------

using json = nlohmann::ordered_json;

QVariant to_variant(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return QVariant::fromValue(nullptr);
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return int(n);
        return qlonglong(n);
    }
    case json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<int>::max())) return int(n);
        if (n <= std::uint64_t(std::numeric_limits<qlonglong>::max())) return qlonglong(n);
        return qulonglong(n);
    }
    case json::value_t::number_float: return value.get<double>();
    case json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const json& item : value) list << to_variant(item);
        return list;
    }
    case json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), to_variant(it.value()));
        return map;
    }
    default: return {};
    }
}

[[noreturn]] void fail(const QString& message) { throw ProjectFileError(message.toStdString()); }

QString absolute_against(const QString& path, const QString& folder) {
    QString native = path;
#ifndef _WIN32
    // A file saved on Windows carries backslashes in its relative paths.
    if (!native.contains(QLatin1Char('/')) && native.contains(QLatin1Char('\\')) &&
        !(native.size() > 1 && native.at(1) == QLatin1Char(':')))
        native.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    if (QDir::isAbsolutePath(native)) return path;
    return QDir::cleanPath(QDir(QFileInfo(folder).absoluteFilePath()).absoluteFilePath(native));
}

// Deeper than any project file needs; far below what would exhaust the stack.
constexpr int kMaxNesting = 64;
// Longest duration, fade or soundtrack position taken from a file: 24 hours.
constexpr double kMaxSeconds = 24.0 * 60 * 60;

// Refuses nesting beyond kMaxNesting before anything recursive sees the text.
void check_nesting(const QByteArray& bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                fail(QStringLiteral("the file nests lists or objects deeper than %1 levels").arg(kMaxNesting));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// A time in seconds read from the file: a number from 0 to 24 hours, or null.
std::optional<double> checked_seconds(const json& value, const QString& where) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) fail(QStringLiteral("%1 is not a number").arg(where));
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeconds)
        fail(QStringLiteral("%1 is %2 seconds, outside 0 to %3")
                 .arg(where, QString::number(seconds, 'g', 17), QString::number(kMaxSeconds, 'f', 0)));
    return seconds;
}

std::optional<double> optional_real(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return checked_seconds(*it, QStringLiteral("\"audio_track\" value \"%1\"").arg(QString::fromLatin1(key)));
}

}  // namespace

int frame_rate_from_value(const QVariant& value) {
    int rate = 24;
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::fabs(d) < 1e9) rate = int(std::trunc(d));
    } else if (type == QMetaType::Bool) {
        rate = value.toBool() ? 1 : 0;
    } else if (is_integer_type(type)) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        if (ok && n >= -1000000 && n <= 1000000) rate = int(n);
    } else if (type == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        bool digits = !text.isEmpty();
        for (qsizetype i = 0; i < text.size() && digits; ++i)
            digits = text.at(i).isDigit() || (i == 0 && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')));
        bool ok = false;
        const int n = text.toInt(&ok);
        if (digits && ok) rate = n;
    }
    if (rate != 24 && rate != 30 && rate != 60 && rate != 120) return 24;
    return rate;
}

QString platform_text_line_end() {
#ifdef _WIN32
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

QByteArray serialize_project(const ProjectContents& c, const QString& line_end) {
    // The top level and "audio_track" keep their written order; a media item's
    // keys come in the record's own (sorted) order, which carries no meaning.
    const std::vector<std::pair<QString, QVariant>> track{
        {QStringLiteral("path"), c.audio_track.path},   {QStringLiteral("start"), c.audio_track.start},
        {QStringLiteral("stop"), c.audio_track.stop},   {QStringLiteral("fade_in"), c.audio_track.fade_in},
        {QStringLiteral("fade_out"), c.audio_track.fade_out},
    };
    const std::vector<std::pair<QString, QVariant>> top{
        {QStringLiteral("version"), QStringLiteral("1.0.0")},
        {QStringLiteral("orientation"), c.orientation},
        {QStringLiteral("frame_rate"), c.frame_rate},
        {QStringLiteral("text"), c.text},
        {QStringLiteral("media_items"), c.media_items},
    };
    const std::string le = line_end.toStdString();
    std::string text = "{";
    for (const auto& [key, value] : top) {
        Writer member(le);
        member.value(value, 1);
        text += le + "    " + string_text(key) + ": " + member.text() + ",";
    }
    Writer track_writer(le);
    track_writer.object(track, 1);
    text += le + "    " + string_text(QStringLiteral("audio_track")) + ": " + track_writer.text() + le + "}";
    return QByteArray::fromStdString(text);
}

ProjectDocument parse_project(const QByteArray& bytes, const QString& project_folder) {
    if (bytes.startsWith("\xEF\xBB\xBF")) fail(QStringLiteral("the file begins with a byte-order mark"));
    check_nesting(bytes);
    json root;
    try {
        // ignore_comments false; the parser checks UTF-8 inside strings.
        root = json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const json::exception& e) {
        fail(QStringLiteral("not a valid project file (JSON): %1").arg(QString::fromUtf8(e.what())));
    }
    if (!root.is_object()) fail(QStringLiteral("the project file does not hold a JSON object"));

    ProjectDocument doc;
    if (const auto it = root.find("orientation"); it != root.end() && it->is_string() &&
                                                  it->get<std::string>() == "landscape")
        doc.orientation = QStringLiteral("landscape");

    if (const auto it = root.find("frame_rate"); it != root.end()) doc.frame_rate = frame_rate_from_value(to_variant(*it));

    auto text_value = root.find("text");
    if (text_value == root.end()) text_value = root.find("overlay_text");
    if (text_value != root.end() && !text_value->is_null()) {
        if (!text_value->is_string()) fail(QStringLiteral("\"text\" is not a string"));
        doc.text = QString::fromStdString(text_value->get<std::string>());
    }

    if (const auto it = root.find("media_items"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) fail(QStringLiteral("\"media_items\" is not a list"));
        int index = 0;
        for (const json& element : *it) {
            if (!element.is_object())
                fail(QStringLiteral("element %1 of \"media_items\" is not an object").arg(index));
            if (const auto duration = element.find("duration"); duration != element.end())
                checked_seconds(*duration, QStringLiteral("\"duration\" of element %1 of \"media_items\"").arg(index));
            QVariantMap record = to_variant(element).toMap();
            if (const auto path = element.find("path"); path != element.end() && !path->is_null()) {
                if (!path->is_string())
                    fail(QStringLiteral("\"path\" of element %1 of \"media_items\" is not a string").arg(index));
                const QString text = QString::fromStdString(path->get<std::string>());
                if (!text.isEmpty()) record.insert(QStringLiteral("path"), absolute_against(text, project_folder));
            }
            doc.media_items << record;
            ++index;
        }
    }

    if (const auto it = root.find("audio_track"); it != root.end() && !it->is_null()) {
        if (!it->is_object()) fail(QStringLiteral("\"audio_track\" is not an object"));
        ProjectAudioTrack track;
        if (const auto path = it->find("path"); path != it->end() && !path->is_null()) {
            if (!path->is_string()) fail(QStringLiteral("\"audio_track\" \"path\" is not a string"));
            const QString text = QString::fromStdString(path->get<std::string>());
            if (!text.isEmpty()) track.path = absolute_against(text, project_folder);
        }
        track.start = optional_real(*it, "start");
        track.stop = optional_real(*it, "stop");
        track.fade_in = optional_real(*it, "fade_in");
        track.fade_out = optional_real(*it, "fade_out");
        doc.audio_track = track;
    }
    return doc;
}

void save_project_document(const QString& file_path, const ProjectContents& contents) {
    const QByteArray bytes = serialize_project(contents, platform_text_line_end());
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1: %2").arg(file_path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write %1: %2").arg(file_path, file.errorString()));
}

ProjectDocument read_project_document(const QString& file_path) {
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(file_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    return parse_project(bytes, QFileInfo(file_path).absolutePath());
}

}  // namespace qw
