/*
 * Builds the four per-user registry entries that tie the project file type to an icon and to the
 * running executable, and writes them through an AssociationRegistry. The argument-free entry
 * point gets the system registry and absolute native paths, then hands over to the overload that
 * takes a platform and a registry. That overload checks the platform and the icon, writes each
 * entry in order, stops at the first error and finally notifies the shell. Every failure ends in a
 * logged warning, never an exception or a return value.
 */
#include "desktop/file_association.h"

#include "desktop/file_association_registry.h"
#include "shell/constants.h"
#include "shell/helpers.h"
#include "shell/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qw {

QString file_association_open_command(const QString& exe_path) {
    // The multi-argument arg fills %1 with the executable and %2 with the literal "%1" in a single
    // pass, so the inserted "%1" is not replaced again and stays for the shell to fill with the
    // opened file. For C:\Apps\qw.exe the result is "C:\Apps\qw.exe" "%1".
    return QStringLiteral("\"%1\" \"%2\"").arg(exe_path, QStringLiteral("%1"));
}

QList<RegistryEntry> file_association_entries(const QString& icon_path, const QString& exe_path) {
    // The extension key names the class key, and the class key carries the description, the icon
    // and the open command.
    return {
        {QStringLiteral("Software\\Classes\\.quiltwick"), QStringLiteral("Quiltwick.Project")},
        {QStringLiteral("Software\\Classes\\Quiltwick.Project"), QStringLiteral("Quiltwick Project File")},
        {QStringLiteral("Software\\Classes\\Quiltwick.Project\\DefaultIcon"), icon_path},
        {QStringLiteral("Software\\Classes\\Quiltwick.Project\\shell\\open\\command"),
         file_association_open_command(exe_path)},
    };
}

void register_file_association(const QString& platform, const QString& icon_path, const QString& exe_path,
                               AssociationRegistry& registry) {
    if (platform != QLatin1String("win32")) return;
    if (!QFileInfo::exists(icon_path)) {
        log_warning("Icon file not found for association: %s", icon_path);
        return;
    }
    try {
        for (const RegistryEntry& entry : file_association_entries(icon_path, exe_path)) {
            // The registry interface is free of Qt, so keys and values are converted to wide
            // strings here.
            const std::string error = registry.write_default_value(entry.key.toStdWString(), entry.value.toStdWString());
            if (!error.empty()) {
                log_warning("Could not register file association: %s", error);
                return;
            }
        }
        // Sent only after every write succeeded, so the shell is told about complete registrations
        // only.
        const std::string error = registry.notify_associations_changed();
        if (!error.empty()) {
            log_warning("Could not register file association: %s", error);
            return;
        }
    } catch (const std::exception& e) {
        log_warning("Could not register file association: %s", e.what());
        return;
    }
    log_info("Successfully registered .quiltwick file association and icon in Windows Registry.");
}

void register_file_association() {
    if (QLatin1String(PLATFORM) != QLatin1String("win32")) return;
    const auto registry = make_system_association_registry();
    // Null off Windows, a second guard beside the PLATFORM check.
    if (!registry) return;
    // The registry stores an absolute path in native form, so the icon does not depend on the
    // working directory.
    const QString icon = QDir::toNativeSeparators(QFileInfo(get_asset_path(QStringLiteral("icons/icon.ico"))).absoluteFilePath());
    const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    register_file_association(QString::fromLatin1(PLATFORM), icon, exe, *registry);
}

}  // namespace qw
