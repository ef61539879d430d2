#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

// The decisions of the update check and the installer download as plain
// functions: version numbers, the manifest's entry and value choice, addresses,
// file names and folders. The platform identifier ("win32", "darwin", "linux",
// anything else) and the processor name are parameters so every branch can be
// tested on any machine.
namespace qw::update {

// The update server's origin: "https://" + the build's update host, no trailing "/".
QString update_server_origin();
// The default manifest address: the origin followed by "/assets/downloads/manifest.json".
QString default_manifest_url();

// ---- Versions ----

// One version as its list of numbers, each written as decimal text without
// leading zeros (so numbers of any size compare exactly), trailing zeros removed:
// "1.2.0" -> {"1", "2"}, "3-beta.10rc1" -> {"3", "10"}, "" -> {}.
using VersionParts = QStringList;
VersionParts parse_version(const QString& version);

struct VersionComparison {
    VersionParts latest_parts;   // padded with "0" to the longer length
    VersionParts current_parts;  // padded with "0" to the longer length
    int order = 0;               // <0 latest is older, 0 equal, >0 latest is newer
};
VersionComparison compare_versions(const QString& latest, const QString& current);

// "(0, 16, 7)"; "()" for the empty list.
QString format_version_parts(const VersionParts& parts);

// ---- Manifest ----

// A manifest whose content cannot be read as the format says (reported as
// "Parsing error: " + what()).
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text form of a manifest value: strings as they are, integers and reals
// in their shortest decimal form (1.10 -> "1.1", 2 -> "2"), null/true/false as
// "null"/"true"/"false", objects and arrays as their JSON text. Trimmed.
QString manifest_value_text(const nlohmann::json& value);

// False for null, false, 0, "", {} and [] (an entry that offers nothing).
bool is_non_empty_entry(const nlohmann::json& value);

// "arm64" when the lower-cased processor name contains "arm" or "aarch64", else "x86_64".
QString mac_architecture(const QString& processor);

// The manifest member naming this platform's offer: "windows", "macos_" +
// architecture, "linux" (any identifier beginning with "linux"), "" for others.
QString platform_key(const QString& platform, const QString& processor);

// An address beginning with "/" gets `origin` in front; any other stays as it is.
QString absolute_download_url(const QString& url, const QString& origin);

// What the manifest says for this program on this platform.
struct ManifestOffer {
    bool has_entry = false;  // false: no offer for this platform (not an error)
    QString platform_key;
    QString latest_version;  // never empty when has_entry: "0.0.0" at the least
    QString download_url;    // may be empty
    QString release_notes;
    QString sha256;  // lower-case hex digest of the installer, or empty when not published
};

// Picks the application entry (the `app_slug` member of an object that has
// one, else the whole document), the platform entry and the values by the
// manifest's fallback rules. Throws ManifestError for an entry that is not an
// object, a "url", "fallback_url" or "release_notes" that is not text, or a
// "sha256" that is not a 64-digit hex text.
ManifestOffer read_manifest(const nlohmann::json& document, const QString& app_slug, const QString& platform,
                            const QString& processor, const QString& origin);

// ---- Download ----

inline constexpr qint64 DOWNLOAD_CHUNK_SIZE = 65536;
inline constexpr double MEBIBYTE = 1048576.0;

// True for an absolute https address with a host.
bool is_https_url(const QUrl& url);

// The name the installer is saved under: the last path part of the address
// (query dropped, not percent-decoded; on Windows also after the last
// backslash) when it contains a "."; else "Quiltwick_Setup.exe" (win32),
// "Quiltwick_macOS_<arch>.dmg" (darwin), "Quiltwick_Update.bin" (others).
QString download_file_name(const QString& url, const QString& platform, const QString& processor);

// Where the installer goes: `destination_dir` when non-empty; else
// home_dir/Downloads when that folder exists; else temp_dir.
QString download_destination_dir(const QString& destination_dir, const QString& home_dir, const QString& temp_dir);

// The Content-Length header as a whole number: 0 when the header is missing,
// -1 when it is present but not a whole number.
qint64 parse_content_length(const QByteArray& header, bool present);

// received * 100 / total truncated; 0 when total is 0.
int download_percent(qint64 received, qint64 total);

// "Downloading... 50% (12.5 MB / 25.0 MB)" or, without a total, "Downloading... (12.5 MB)".
QString download_progress_text(int percent, qint64 received, qint64 total);

// A "sha256" value as 64 lower-case hex digits, or empty when it is not one.
QString normalize_sha256(const QString& text);

}  // namespace qw::update
