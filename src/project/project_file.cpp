/*
 * Reads and writes project files as JSON through nlohmann's ordered_json. On writing,
 * serialize_project puts the top level together in a fixed key order and JsonBuilder turns the
 * QVariant records of the media items into JSON; doubles that nlohmann would print with an
 * exponent are held back as placeholder tokens and put back as fixed text after the dump. On
 * reading, read_project_bytes refuses non-files and oversized files, and parse_project refuses a
 * byte-order mark and deep nesting before the SAX parse. During that parse, EntryCountingBuilder
 * caps the number of media items; each field is then checked, and relative paths are made absolute
 * against the project's folder. save_project_document writes through write_file_atomically.
 */
#include "project/project_file.h"

#include "project/framing.h"

#include "project/output_options.h"
#include "shell/file_ops.h"
#include "shell/text_forms.h"
// The parser's messages: logged whole, shown in plain words.
#include "shell/log.h"
#include "shell/plain_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <limits>

namespace qw {
namespace {

// --- writing ------------------------------------------------------------

using json = nlohmann::ordered_json;

// Doubles whose shortest text nlohmann writes with an exponent although our
// format keeps them fixed: 1e15 <= |v| < 1e16 ("1000000000000000.0", not
// "1e+15"). They are written as placeholder strings and put back as text
// after the dump; every other number is nlohmann's own form.
bool needs_fixed_form(double value) {
    // Worked cases: 1e15 and -9.5e15 are held back; 9.99e14, 1e16 and infinity are not (isfinite
    // rejects infinity).
    const double magnitude = std::fabs(value);
    return std::isfinite(value) && magnitude >= 1e15 && magnitude < 1e16;
}

std::string fixed_real_text(double value) {
    char buffer[64];
    // With no precision given, to_chars writes the shortest text that reads back to the same
    // double, in fixed notation, so 1e15 gives "1000000000000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // The ".0" keeps the value a JSON real: without it the reader would see an integer and
    // to_variant would return a qlonglong, not a double.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

class JsonBuilder {
public:
    json value(const QVariant& v) {
        const int type = v.typeId();
        // Invalid variants, null variants and nullptr all become JSON null.
        if (!v.isValid() || v.isNull() || type == QMetaType::Nullptr) return nullptr;
        switch (type) {
        case QMetaType::Bool: return v.toBool();
        case QMetaType::UInt:
        case QMetaType::ULong:
        // Unsigned kinds go through uint64 so values above the int64 maximum keep their size
        // instead of turning negative.
        case QMetaType::ULongLong: return std::uint64_t(v.toULongLong());
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort: return std::int64_t(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            if (!needs_fixed_form(d)) return d;
            // The token's \x01 characters are escaped in the dump, so plain text cannot match them
            // by chance. The index makes each token unique: the first held number becomes
            // "\x01qw-real-0\x01", so replacing the first match in dump hits only its own number.
            const std::string token = "\x01qw-real-" + std::to_string(fixed_.size()) + "\x01";
            fixed_.emplace_back(token, fixed_real_text(d));
            return token;
        }
        case QMetaType::QVariantMap: {
            json object = json::object();
            const QVariantMap map = v.toMap();
            // QVariantMap iterates its keys in sorted order, which is why a media item's keys are
            // written sorted.
            for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = value(it.value());
            return object;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            json array = json::array();
            for (const QVariant& item : v.toList()) array.push_back(value(item));
            return array;
        }
        // Any other type, QString included, is written as its string form.
        default: return v.toString().toStdString();
        }
    }

    // nlohmann's pretty form (4 spaces, ": ", ASCII with \uXXXX escapes and
    // surrogate pairs), the held-back numbers put back, lines ended by line_end.
    std::string dump(const json& root, const std::string& line_end) const {
        // ensure_ascii true escapes every non-ASCII character; with error_handler_t::replace,
        // invalid UTF-8 becomes U+FFFD instead of making dump throw.
        std::string text = root.dump(4, ' ', true, json::error_handler_t::replace);
        for (const auto& [token, number] : fixed_) {
            // The token is dumped as a quoted string with its control characters escaped.
            std::string quoted = "\"" + token + "\"";
            std::string escaped;
            for (char c : quoted) escaped += c == '\x01' ? std::string("\\u0001") : std::string(1, c);
            const auto at = text.find(escaped);
            // The quoted string, quotes included, is replaced by the bare digits, so the file
            // holds a JSON number there.
            if (at != std::string::npos) text.replace(at, escaped.size(), number);
        }
        if (line_end == "\n") return text;
        std::string out;
        // The reserve leaves room for one extra character per 16, which covers a "\r\n" line end
        // on typical pretty-printed lines.
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') out += line_end;  // strings hold \n escaped: every newline ends a line
            else out += c;
        }
        return out;
    }

private:
    // Pairs of token and fixed text in the order the tokens were made. The tokens are indices into
    // this list, so values and dump must come from the same JsonBuilder.
    std::vector<std::pair<std::string, std::string>> fixed_;
};

// --- reading ------------------------------------------------------------

QVariant to_variant(const json& value) {
    switch (value.type()) {
    // JSON null becomes a QVariant holding nullptr, not an invalid QVariant.
    case json::value_t::null: return QVariant::fromValue(nullptr);
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        // Numbers that fit in int come back as int (e.g. 30), larger ones as qlonglong, so values
        // that were written from ints read back as ints.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return int(n);
        return qlonglong(n);
    }
    case json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<int>::max())) return int(n);
        // Unsigned values fall to the narrowest of int, qlonglong and qulonglong that holds them;
        // only values above the qlonglong maximum stay unsigned.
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
    // Other value types, such as binary or discarded values, give an invalid QVariant.
    default: return {};
    }
}

// Every refusal while reading or saving a project surfaces as ProjectFileError.
[[noreturn]] void fail(const QString& message) { throw ProjectFileError(message.toStdString()); }

// On systems other than Windows, a path with backslashes, no forward slash and no "X:" drive
// prefix is read as a Windows relative path: "media\clip.mov" becomes "media/clip.mov" and is then
// resolved against the folder.
QString absolute_against(const QString& path, const QString& folder) {
    QString native = path;
#ifndef _WIN32
    // A file saved on Windows carries backslashes in its relative paths.
    if (!native.contains(QLatin1Char('/')) && native.contains(QLatin1Char('\\')) &&
        !(native.size() > 1 && native.at(1) == QLatin1Char(':')))
        native.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    // An absolute path is returned exactly as it was written.
    if (QDir::isAbsolutePath(native)) return path;
    // The folder is made absolute first, so a relative project folder still yields an absolute
    // path; cleanPath folds "." and ".." segments.
    return QDir::cleanPath(QDir(QFileInfo(folder).absoluteFilePath()).absoluteFilePath(native));
}

// Deeper than any project file needs; far below what would exhaust the stack.
constexpr int kMaxNesting = 64;
// Longest duration, fade or soundtrack position taken from a file: 24 hours.
constexpr double kMaxSeconds = 24.0 * 60 * 60;

// Refuses nesting beyond kMaxNesting before anything recursive sees the text.
void check_nesting(const QByteArray& bytes) {
    // A character scan, not a parse: it tracks whether it is inside a string, so brackets inside
    // text do not count. It also tracks backslash escapes, so \" does not end a string. Malformed
    // bracketing is left for the parser to report.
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
            // The 65th open bracket fails, before the recursive builder could go deeper.
            if (++depth > kMaxNesting)
                fail(QStringLiteral("the file nests lists or objects deeper than %1 levels").arg(kMaxNesting));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// A time in seconds read from the file: a number from 0 to 24 hours, or null.
std::optional<double> checked_seconds(const json& value, const QString& where) {
    // A null value means "not set"; anything else must be a finite number in range: 86400 passes,
    // while 86400.5 and -1 fail.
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
    // An absent key is "not set", and so is a key whose value is null (checked_seconds returns
    // nullopt for it).
    return checked_seconds(*it, QStringLiteral("\"audio_track\" value \"%1\"").arg(QString::fromLatin1(key)));
}

// A sound level read from the file: a factor from 0 to kMaxLevel, or absent.
constexpr double kMaxLevel = 4.0;
// Worked cases: 1.5 is kept, 0 is kept, 4.01 fails, and an absent or null key leaves the caller's
// default in place.
std::optional<double> optional_level(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    const QString where = QStringLiteral("\"audio_track\" value \"%1\"").arg(QString::fromLatin1(key));
    if (!it->is_number()) fail(QStringLiteral("%1 is not a number").arg(where));
    const double level = it->get<double>();
    if (!std::isfinite(level) || level < 0 || level > kMaxLevel)
        fail(QStringLiteral("%1 is %2, outside 0 to %3").arg(where, QString::number(level, 'g', 17)).arg(kMaxLevel));
    return level;
}

// Builds the document as json::parse does (nlohmann's own builder) and counts
// the entries of "media_items" on the way: a file of a million entries is
// refused at the first one over the limit, not after building them all. One
// pass, linear in the file. (nlohmann's parser callback could count too, but
// its parser scans the whole list for discarded values at the end of every
// entry: quadratic in the queue's length.)
class EntryCountingBuilder {
public:
    // The true tells nlohmann's builder to throw on parse errors, which parse_project catches as
    // json::exception.
    explicit EntryCountingBuilder(json& root) : builder_(root, true) {}

    // Each scalar value is counted before it is built, so the entry over the limit stops the parse
    // before it is stored.
    bool null() { return count() && builder_.null(); }
    bool boolean(bool value) { return count() && builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return count() && builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return count() && builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return count() && builder_.number_float(value, text);
    }
    bool string(json::string_t& value) { return count() && builder_.string(value); }
    bool binary(json::binary_t& value) { return count() && builder_.binary(value); }
    bool start_object(std::size_t size) {
        const bool go_on = count() && builder_.start_object(size);
        // Depth is raised after counting, so a container is counted at its parent's depth: an
        // entry object inside "media_items" is counted once and its own contents are not.
        ++depth_;
        return go_on;
    }
    bool key(json::string_t& key) {
        // Only keys of the top-level object (depth 1) switch the flag, which stays set until the
        // next top-level key.
        if (depth_ == 1) in_entries_ = key == "media_items";
        return builder_.key(key);
    }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        const bool go_on = count() && builder_.start_array(size);
        ++depth_;
        return go_on;
    }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& error) {
        return builder_.parse_error(position, last_token, error);  // throws it
    }

private:
    // Every value directly inside the top level's "media_items" is one entry.
    bool count() {
        // Depth 2 means directly inside the value of the top-level "media_items": in
        // {"media_items":[{...},{...}]} each object starts at depth 2. The entry numbered
        // kMaxQueueEntries + 1 fails.
        if (depth_ == 2 && in_entries_ && ++entries_ > kMaxQueueEntries)
            fail(QStringLiteral("\"media_items\" holds more than %1 entries; a project may hold at most %1")
                     .arg(kMaxQueueEntries));
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int depth_ = 0;            // containers open around the next value
    bool in_entries_ = false;  // the top level's current key is "media_items"
    int entries_ = 0;
};

}  // namespace

QByteArray serialize_project(const ProjectContents& c, const QString& line_end) {
    // The top level and "audio_track" keep their written order; a media item's
    // keys come in the record's own (sorted) order, which carries no meaning.
    JsonBuilder builder;
    json track = json::object();
    track["path"] = c.audio_track.path.toStdString();
    track["start"] = builder.value(c.audio_track.start);
    track["stop"] = builder.value(c.audio_track.stop);
    track["fade_in"] = builder.value(c.audio_track.fade_in);
    track["fade_out"] = builder.value(c.audio_track.fade_out);
    // The mix keys are written only when they differ from 0.0, 1.0 and false, so a default mix
    // adds nothing to the file.
    if (c.soundtrack_mix.clips_volume != 0.0) track["clips_volume"] = builder.value(c.soundtrack_mix.clips_volume);
    if (c.soundtrack_mix.volume != 1.0) track["volume"] = builder.value(c.soundtrack_mix.volume);
    if (c.soundtrack_mix.ducking) track["ducking"] = true;
    json root = json::object();
    root["version"] = "1.0.0";
    root["orientation"] = c.orientation.toStdString();
    root["frame_rate"] = c.frame_rate;
    // The fit framing is left out of the file; any other framing is written by its value.
    if (framing_value(c.framing) != FIT_FRAMING) root["framing"] = framing_value(c.framing).toStdString();
    root["text"] = c.text.toStdString();
    // The records go through the same builder as the audio values, so their large numbers are held
    // back too.
    root["media_items"] = builder.value(queue_entry_records(c.media_items));
    root["audio_track"] = std::move(track);
    if (!c.project_path.isEmpty()) root["project_path"] = c.project_path.toStdString();
    // line_end replaces each newline of nlohmann's pretty form.
    return QByteArray::fromStdString(builder.dump(root, line_end.toStdString()));
}

ProjectDocument parse_project(const QByteArray& bytes, const QString& project_folder) {
    // The UTF-8 byte-order mark is refused with its own message before any parsing.
    if (bytes.startsWith("\xEF\xBB\xBF")) fail(QStringLiteral("the file begins with a byte-order mark"));
    // Runs before sax_parse so that no recursive step ever sees deeply nested text.
    check_nesting(bytes);
    json root;
    try {
        // ignore_comments false; the parser checks UTF-8 inside strings.
        EntryCountingBuilder builder(root);
        json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder);
    } catch (const json::exception& e) {
        // The parser's own words go to the log; the person reads where the file goes wrong.
        const QString raw = QString::fromUtf8(e.what());
        log_warning("Project file is not valid JSON: %s", raw);
        // plain_json_error turns the parser's message into the words shown; the raw message is
        // logged just above.
        fail(plain_json_error(raw));
    }
    if (!root.is_object()) fail(QStringLiteral("the project file does not hold a JSON object"));

    ProjectDocument doc;
    // An orientation that is missing or not a string leaves the document's default.
    if (const auto it = root.find("orientation"); it != root.end() && it->is_string())
        doc.orientation = output_shape(QString::fromStdString(it->get<std::string>())).value;

    // Any JSON type is handed on as a QVariant; output_frame_rate decides what it yields.
    if (const auto it = root.find("frame_rate"); it != root.end()) doc.frame_rate = output_frame_rate(to_variant(*it));
    if (const auto it = root.find("framing"); it != root.end() && it->is_string())
        doc.framing = framing_value(QString::fromStdString(it->get<std::string>()));

    // "text" is used when present, otherwise "overlay_text"; null leaves the text empty.
    auto text_value = root.find("text");
    if (text_value == root.end()) text_value = root.find("overlay_text");
    if (text_value != root.end() && !text_value->is_null()) {
        if (!text_value->is_string()) fail(QStringLiteral("\"text\" is not a string"));
        doc.text = QString::fromStdString(text_value->get<std::string>());
        // The length is counted in QString UTF-16 units, so a character outside the BMP counts as
        // two.
        if (doc.text.size() > kMaxOverlayLength)
            fail(QStringLiteral("the overlay text (\"text\") has %1 characters; at most %2 are allowed")
                     .arg(doc.text.size())
                     .arg(kMaxOverlayLength));
    }

    if (const auto it = root.find("media_items"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) fail(QStringLiteral("\"media_items\" is not a list"));
        // Checked again on the built array, beside the count kept during parsing.
        if (it->size() > size_t(kMaxQueueEntries))
            fail(QStringLiteral("\"media_items\" holds more than %1 entries; a project may hold at most %1")
                     .arg(kMaxQueueEntries));
        int index = 0;
        for (const json& element : *it) {
            if (!element.is_object())
                fail(QStringLiteral("element %1 of \"media_items\" is not an object").arg(index));
            // The duration is only range-checked here; the record below still carries the value as
            // the file gave it.
            if (const auto duration = element.find("duration"); duration != element.end())
                checked_seconds(*duration, QStringLiteral("\"duration\" of element %1 of \"media_items\"").arg(index));
            QVariantMap record = to_variant(element).toMap();
            if (const auto path = element.find("path"); path != element.end() && !path->is_null()) {
                if (!path->is_string())
                    fail(QStringLiteral("\"path\" of element %1 of \"media_items\" is not a string").arg(index));
                const QString text = QString::fromStdString(path->get<std::string>());
                // An empty path stays empty rather than being resolved to the folder itself.
                if (!text.isEmpty()) record.insert(QStringLiteral("path"), absolute_against(text, project_folder));
            }
            doc.media_items << queue_entry_from_record(record);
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
        // The track is set whenever "audio_track" is an object, even when its path is empty or
        // missing.
        doc.audio_track = track;
        if (const auto level = optional_level(*it, "clips_volume")) doc.soundtrack_mix.clips_volume = *level;
        if (const auto level = optional_level(*it, "volume")) doc.soundtrack_mix.volume = *level;
        if (const auto ducking = it->find("ducking"); ducking != it->end() && !ducking->is_null()) {
            if (!ducking->is_boolean()) fail(QStringLiteral("\"audio_track\" value \"ducking\" is not true or false"));
            doc.soundtrack_mix.ducking = ducking->get<bool>();
        }
    }

    // project_path is kept as written, not resolved against the folder.
    if (const auto it = root.find("project_path"); it != root.end() && it->is_string())
        doc.project_path = QString::fromStdString(it->get<std::string>());
    return doc;
}

void save_project_document(const QString& file_path, const ProjectContents& contents) {
    // Written beside the target and renamed over it, every step checked: a
    // crash or a full disk leaves the previous file whole.
    try {
        // The bytes use the platform's line end, and a FileWriteError becomes ProjectFileError.
        write_file_atomically(file_path, serialize_project(contents, platform_line_end()));
    } catch (const FileWriteError& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

// Worked cases with ".json": "trip." gives "trip.json", "a\trip.JSON" is returned unchanged, and
// "..." or "dir/" (nothing left of the name) is returned unchanged. When neither separator is
// present, lastIndexOf gives -1 and the folder part is empty.
QString with_file_extension(const QString& chosen, const QString& extension) {
    // The name is what follows the last separator of either kind (a dialog
    // on Windows answers with forward slashes, a typed name may hold either).
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    QString folder = chosen.left(slash + 1);
    QString name = chosen.mid(slash + 1);
    if (name.endsWith(extension, Qt::CaseInsensitive)) return chosen;
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty()) return chosen;
    return folder + name + extension;
}

QByteArray read_project_bytes(const QString& file_path) {
    const QString shown = QDir::toNativeSeparators(file_path);
    // What the path names, links followed (a link to a device is a device).
    std::error_code ec;
    // When status fails or the path does not exist, the check is skipped and QFile's open below
    // reports the problem.
    const std::filesystem::file_status status = std::filesystem::status(to_fs_path(file_path), ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        QString kind = QStringLiteral("not a regular file");
        switch (status.type()) {
        case std::filesystem::file_type::directory: kind = QStringLiteral("a folder"); break;
        case std::filesystem::file_type::fifo: kind = QStringLiteral("a named pipe"); break;
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::block: kind = QStringLiteral("a device"); break;
        case std::filesystem::file_type::socket: kind = QStringLiteral("a socket"); break;
        default: break;
        }
        fail(QStringLiteral("%1 is %2, not a project file").arg(shown, kind));
    }
    const auto too_large = [&](qint64 size) {
        fail(QStringLiteral("%1 is %2 MB, larger than any project file (at most %3 MB)")
                 .arg(shown)
                 .arg(double(size) / (1024 * 1024), 0, 'f', 1)
                 .arg(kMaxProjectFileBytes / (1024 * 1024)));
    };
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    // The size is checked before reading, so a huge file is refused without being loaded.
    if (file.size() > kMaxProjectFileBytes) too_large(file.size());
    // Bounded also when the file grows while it is read.
    const QByteArray bytes = file.read(kMaxProjectFileBytes + 1);
    if (bytes.size() > kMaxProjectFileBytes) too_large(bytes.size());
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    return bytes;
}

ProjectDocument read_project_document(const QString& file_path) {
    const QByteArray bytes = read_project_bytes(file_path);
    // Relative paths in the file resolve against the folder holding the file.
    return parse_project(bytes, QFileInfo(file_path).absolutePath());
}

ProjectContents project_contents_of(const ProjectDocument& doc) {
    ProjectContents contents;
    contents.orientation = doc.orientation;
    contents.frame_rate = doc.frame_rate;
    contents.framing = doc.framing;
    contents.text = doc.text;
    contents.media_items = doc.media_items;
    // The soundtrack is copied only when it has a path; unset times become 0.0.
    if (doc.audio_track && !doc.audio_track->path.isEmpty()) {
        const ProjectAudioTrack& track = *doc.audio_track;
        contents.audio_track.path = track.path;
        contents.audio_track.start = track.start.value_or(0.0);
        contents.audio_track.stop = track.stop.value_or(0.0);
        contents.audio_track.fade_in = track.fade_in.value_or(0.0);
        contents.audio_track.fade_out = track.fade_out.value_or(0.0);
    }
    // The mix is copied even when there is no soundtrack.
    contents.soundtrack_mix = doc.soundtrack_mix;
    return contents;
}

QString soundtrack_problem(const QString& path) {
    // An empty path means no soundtrack, which is not a problem; an empty result always means the
    // file is usable. Checks run in order, so a missing file reports "missing" before any other
    // cause.
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("the file is missing");
    if (info.isDir()) return QStringLiteral("it is a folder");
    if (!info.isFile()) return QStringLiteral("it is not an ordinary file");
    if (!info.isReadable()) return QStringLiteral("it cannot be read");
    return {};
}

}  // namespace qw
