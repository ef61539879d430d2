/*
 * Holds the update feature's rules as pure functions over values, so they can be checked without a
 * network: where the update server is, how version texts compare, how the manifest JSON yields an
 * offer for one platform, and how a download is named, placed and measured. read_manifest picks
 * the application entry, then the platform entry, then fills the offer from it with fallbacks to
 * the application entry. A malformed entry it relies on raises ManifestError, while an absent or
 * empty one yields an offer with has_entry left false. The only file-system query is
 * download_destination_dir's check that a Downloads folder exists.
 */
#include "update/update_rules.h"

#include <QDir>
#include <QFileInfo>

#ifndef QUILTWICK_UPDATE_HOST
// A build can define QUILTWICK_UPDATE_HOST to point at another host; this value applies only when
// it is undefined.
#define QUILTWICK_UPDATE_HOST "updates.quiltwick.example"
#endif

namespace qw::update {

using nlohmann::json;

QString update_server_origin() { return QStringLiteral("https://") + QStringLiteral(QUILTWICK_UPDATE_HOST); }

QString default_manifest_url() { return update_server_origin() + QStringLiteral("/assets/downloads/manifest.json"); }

// ---- Versions ----

namespace {

bool is_ascii_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The leading digit run of a part, without leading zeros; "0" when there is none.
QString part_number(QStringView part) {
    qsizetype end = 0;
    while (end < part.size() && is_ascii_digit(part[end])) ++end;
    qsizetype start = 0;
    while (start < end && part[start] == QLatin1Char('0')) ++start;
    return start == end ? QStringLiteral("0") : part.mid(start, end - start).toString();
}

// Compares two numbers written without leading zeros.
int compare_numbers(const QString& a, const QString& b) {
    // Numbers are compared as digit text, so no part can overflow; without leading zeros a longer
    // text is larger, and equal lengths compare digit by digit ("10" beats "9").
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

VersionParts parse_version(const QString& version) {
    VersionParts parts;
    const QString text = version.trimmed();
    // A part is trimmed before its digits are read, so " 2 " counts as 2.
    for (const QString& part : text.split(QLatin1Char('.'))) parts << part_number(QStringView(part).trimmed());
    while (!parts.isEmpty() && parts.last() == QLatin1String("0")) parts.removeLast();
    return parts;
}

VersionComparison compare_versions(const QString& latest, const QString& current) {
    VersionComparison result{parse_version(latest), parse_version(current), 0};
    // The shorter list is padded with "0" and the loop stops at the first differing part; order is
    // -1, 0 or 1 (latest older, equal, newer).
    const qsizetype n = std::max(result.latest_parts.size(), result.current_parts.size());
    while (result.latest_parts.size() < n) result.latest_parts << QStringLiteral("0");
    while (result.current_parts.size() < n) result.current_parts << QStringLiteral("0");
    for (qsizetype i = 0; i < n && result.order == 0; ++i) {
        const int c = compare_numbers(result.latest_parts[i], result.current_parts[i]);
        result.order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return result;
}

QString format_version_parts(const VersionParts& parts) {
    // Example: ("1", "10"); an empty list gives "()".
    return QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
}

// ---- Manifest ----

QString manifest_value_text(const json& value) {
    // A version may be written as a JSON number or string; both become comparable text here.
    switch (value.type()) {
    case json::value_t::string: return QString::fromStdString(value.get<std::string>()).trimmed();
    case json::value_t::null: return QStringLiteral("null");
    case json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Numbers: nlohmann writes integers exactly and reals in their shortest
        // round-trip form (1.1, 2.0, 1e+21). Objects and arrays: their JSON text.
        return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace)).trimmed();
    }
}

bool is_non_empty_entry(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded: return false;
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float: return value.get<double>() != 0.0;
    case json::value_t::string:
    case json::value_t::object:
    case json::value_t::array:
    // nlohmann reports a string as never empty, so an empty string needs its own test.
    case json::value_t::binary: return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
    }
    return false;
}

QString mac_architecture(const QString& processor) {
    // Any processor name containing "arm" or "aarch64" counts as arm64; every other name, an empty
    // one included, counts as x86_64.
    const QString p = processor.toLower();
    return p.contains(QLatin1String("arm")) || p.contains(QLatin1String("aarch64")) ? QStringLiteral("arm64")
                                                                                      : QStringLiteral("x86_64");
}

QString platform_key(const QString& platform, const QString& processor) {
    if (platform == QLatin1String("win32")) return QStringLiteral("windows");
    if (platform == QLatin1String("darwin")) return QStringLiteral("macos_") + mac_architecture(processor);
    if (platform.startsWith(QLatin1String("linux"))) return QStringLiteral("linux");
    // An unknown platform gives an empty key, which read_manifest treats as "no offer".
    return {};
}

QString absolute_download_url(const QString& url, const QString& origin) {
    // Only a path starting with "/" is joined to the origin; absolute URLs and empty text pass
    // unchanged.
    return url.startsWith(QLatin1Char('/')) ? origin + url : url;
}

namespace {

const json* member(const json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A member that must be text when it is present.
const json* text_member(const json& object, const char* name, const char* where) {
    const json* value = member(object, name);
    if (value && !value->is_string())
        throw ManifestError(std::string("\"") + name + "\" of the " + where + " is not text but " + value->type_name());
    return value;
}

// Callers pass only values text_member has already checked to be strings.
QString text_of(const json* value) { return value ? QString::fromStdString(value->get<std::string>()) : QString(); }

}  // namespace

ManifestOffer read_manifest(const json& document, const QString& app_slug, const QString& platform,
                            const QString& processor, const QString& origin) {
    ManifestOffer offer;
    const std::string slug = app_slug.toStdString();
    const json* app = &document;
    // Without the slug key, the whole document is read as the application's entry.
    if (!slug.empty() && document.is_object() && document.contains(slug)) app = &document[slug];

    offer.platform_key = platform_key(platform, processor);
    // Returns before any type check, so an unsupported platform never fails on a malformed
    // manifest.
    if (offer.platform_key.isEmpty()) return offer;
    if (!app->is_object())
        throw ManifestError(std::string("the application entry is not an object but ") + app->type_name());

    const json* entry = member(*app, offer.platform_key.toStdString().c_str());
    // On darwin an absent or empty architecture entry falls back to the shared "macos" entry.
    if (platform == QLatin1String("darwin") && !(entry && is_non_empty_entry(*entry))) entry = member(*app, "macos");
    if (!entry || !is_non_empty_entry(*entry)) return offer;
    if (!entry->is_object())
        throw ManifestError(std::string("the platform entry is not an object but ") + entry->type_name());
    offer.has_entry = true;

    // Version source order: entry "version", entry "latest_version", the application's "version",
    // else "0.0.0".
    if (const json* v = member(*entry, "version")) offer.latest_version = manifest_value_text(*v);
    else if (const json* lv = member(*entry, "latest_version")) offer.latest_version = manifest_value_text(*lv);
    else if (const json* av = member(*app, "version")) offer.latest_version = manifest_value_text(*av);
    else offer.latest_version = QStringLiteral("0.0.0");

    const json* url = text_member(*entry, "url", "platform entry");
    if (!url) url = text_member(*app, "fallback_url", "application entry");
    offer.download_url = absolute_download_url(text_of(url), origin);

    const json* notes = text_member(*entry, "release_notes", "platform entry");
    if (!notes) notes = text_member(*app, "release_notes", "application entry");
    offer.release_notes = text_of(notes);

    if (const json* digest = text_member(*entry, "sha256", "platform entry")) {
        offer.sha256 = normalize_sha256(text_of(digest));
        // A published digest that does not normalize is an error, never treated as "no digest".
        if (offer.sha256.isEmpty()) throw ManifestError("\"sha256\" is not a SHA-256 digest of 64 hex digits");
    }
    return offer;
}

// ---- Download ----

bool is_https_url(const QUrl& url) {
    // The scheme test ignores case, and a URL without a host is refused even when its scheme is
    // https.
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

namespace {

QString default_file_name(const QString& platform, const QString& processor) {
    if (platform == QLatin1String("win32")) return QStringLiteral("Quiltwick_Setup.exe");
    if (platform == QLatin1String("darwin"))
        return QStringLiteral("Quiltwick_macOS_") + mac_architecture(processor) + QStringLiteral(".dmg");
    return QStringLiteral("Quiltwick_Update.bin");
}

// Names the folder join would not keep inside the folder, or that Windows
// reads as something else (a colon names an alternate data stream).
bool is_unsafe_file_name(const QString& name, const QString& platform) {
    // "." and ".." would name the folder itself or its parent; control characters and "/" are
    // refused everywhere, and the Windows reserved characters only on win32.
    if (name == QLatin1String(".") || name == QLatin1String("..")) return true;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/')) return true;
        if (platform == QLatin1String("win32") && QStringLiteral("<>:\"|?*\\").contains(c)) return true;
    }
    return false;
}

}  // namespace

QString download_file_name(const QString& url, const QString& platform, const QString& processor) {
    QString path = url.section(QLatin1Char('?'), 0, 0);
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (platform == QLatin1String("win32")) cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    if (name.isEmpty() || !name.contains(QLatin1Char('.')) || is_unsafe_file_name(name, platform))
        return default_file_name(platform, processor);
    return name;
}

QString download_destination_dir(const QString& destination_dir, const QString& home_dir, const QString& temp_dir) {
    if (!destination_dir.isEmpty()) return destination_dir;
    const QString downloads = QDir(home_dir).filePath(QStringLiteral("Downloads"));
    // With no destination given, the home folder's Downloads is used when it exists, else the
    // temporary folder.
    return QFileInfo(downloads).isDir() ? downloads : temp_dir;
}

qint64 parse_content_length(const QByteArray& header, bool present) {
    // Returns 0 when the header is absent and -1 when it is present but empty, holds anything but
    // digits ("+5", "1e3") or overflows.
    if (!present) return 0;
    const QByteArray text = header.trimmed();
    if (text.isEmpty()) return -1;
    for (const char c : text)
        if (c < '0' || c > '9') return -1;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : -1;
}

int download_percent(qint64 received, qint64 total) {
    // Without a positive total, percent stays 0; received is multiplied before dividing, so 512 of
    // 2048 gives 25.
    return total > 0 ? int(received * 100 / total) : 0;
}

QString download_progress_text(int percent, qint64 received, qint64 total) {
    // Sizes are shown divided by MEBIBYTE with one decimal; the total and percent appear only when
    // the total is known.
    const QString received_mb = QString::number(double(received) / MEBIBYTE, 'f', 1);
    if (total > 0)
        return QStringLiteral("Downloading... %1% (%2 MB / %3 MB)")
            .arg(percent)
            .arg(received_mb, QString::number(double(total) / MEBIBYTE, 'f', 1));
    return QStringLiteral("Downloading... (%1 MB)").arg(received_mb);
}

QString normalize_sha256(const QString& text) {
    // Example: " ABC…" of 64 hex digits is trimmed and lower-cased; any other length or a non-hex
    // character gives empty text.
    const QString digest = text.trimmed().toLower();
    if (digest.size() != 64) return {};
    for (const QChar c : digest)
        if (!is_ascii_digit(c) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))) return {};
    return digest;
}

}  // namespace qw::update
