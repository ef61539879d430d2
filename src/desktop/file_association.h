#pragma once

#include <QList>
#include <QString>

// Registers the ".quiltwick" project file type for the current user on Windows,
// so that a double-click opens the project in the program; elsewhere nothing.
namespace qw {

class AssociationRegistry;

struct RegistryEntry {
    QString key;    // below HKEY_CURRENT_USER
    QString value;  // the key's default value
};

// The open command: the quoted executable path, a blank, and "%1" in quotes.
QString file_association_open_command(const QString& exe_path);
// The four entries, in the order they are written.
QList<RegistryEntry> file_association_entries(const QString& icon_path, const QString& exe_path);

// The registration for `platform` ("win32", "darwin", "linux"): returns at once
// unless "win32"; without a file at `icon_path` logs a WARNING and writes
// nothing; stops at the first failing write. Reports only through the log.
void register_file_association(const QString& platform, const QString& icon_path, const QString& exe_path,
                               AssociationRegistry& registry);

// Called once at start-up, before the main window exists.
void register_file_association();

}  // namespace qw
