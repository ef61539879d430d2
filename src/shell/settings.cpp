/*
 * Derives the program's folders from a home path and reads stored settings back with fallbacks, so
 * a missing, mistyped or out-of-range value yields a default instead of an error. Each read_
 * function fetches the raw value and hands it to its _from_setting function, which holds the
 * rules.
 */
#include "shell/settings.h"

#include "shell/helpers.h"
#include "shell/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace qw {

AppFolders app_folders(const QString& home) {
    const QDir base(QDir(home).filePath(QStringLiteral("Videos/Quiltwick")));
    return {base.path(), base.filePath(QStringLiteral("Output")), base.filePath(QStringLiteral("cache/thumbnails")),
            base.filePath(QStringLiteral("logs"))};
}

bool create_app_folders(const AppFolders& folders) {
    bool ok = true;
    // The logs folder is left out here. A failure is logged and the loop goes on, so one folder
    // that cannot be made does not stop the others.
    for (const QString& dir : {folders.working, folders.output, folders.cache}) {
        if (!QDir().mkpath(dir)) {
            log_error("Could not create folder %s", dir);
            ok = false;
        }
    }
    return ok;
}

QString default_user_folder(const QString& home, const QString& name) {
    const QString candidate = QDir(home).filePath(name);
    // A file with that name does not count, since isDir is false for it.
    return QFileInfo(candidate).isDir() ? candidate : home;
}

QString get_valid_dir(const QSettings& settings, const QString& key, const QString& default_path) {
    const QVariant value = settings.value(key, default_path);
    // A value stored as another type, such as a number or a list, is rejected rather than
    // converted.
    if (value.typeId() != QMetaType::QString) return default_path;
    const QString text = value.toString();
    if (text.trimmed().isEmpty() || !QFileInfo::exists(text)) return default_path;
    return text;
}

double volume_from_setting(const QVariant& value) {
    // An absent key read without a default comes back as an invalid variant.
    if (!value.isValid() || value.isNull()) return DEFAULT_VOLUME;
    bool ok = false;
    double volume = 0.0;
    // Text is trimmed first, so " 0.5 " reads as 0.5. Another type that cannot become a number
    // leaves ok false.
    if (value.typeId() == QMetaType::QString) {
        volume = value.toString().trimmed().toDouble(&ok);
    } else {
        volume = value.toDouble(&ok);
    }
    // A "nan" or "inf" text converts, but no slider position can show it.
    if (!ok || !std::isfinite(volume) || volume <= MIN_STORED_VOLUME) return DEFAULT_VOLUME;
    return volume;
}

double read_volume(const QSettings& settings) {
    return volume_from_setting(settings.value(QStringLiteral("volume"), DEFAULT_VOLUME));
}

QStringList recent_projects_from_setting(const QVariant& value) {
    const int type = value.typeId();
    // A single string is not wrapped into a list. Any type but a list yields an empty result.
    if (type != QMetaType::QStringList && type != QMetaType::QVariantList) return {};
    QStringList result;
    for (const QVariant& element : value.toList()) {
        const QString text = element.toString();
        // Elements whose text is empty are dropped rather than kept as blank paths.
        if (!text.isEmpty()) result.append(normalize_project_path(text));
    }
    return result;
}

QStringList read_recent_projects(const QSettings& settings) {
    return recent_projects_from_setting(settings.value(QStringLiteral("recent_projects"), QStringList()));
}

}  // namespace qw
