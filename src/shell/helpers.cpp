#include "shell/helpers.h"

#include "shell/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace qw {

QString get_asset_path(const QString& relative_path) {
    const QString app_dir = QCoreApplication::applicationDirPath();
    const QString root = QStringLiteral(QUILTWICK_SOURCE_DIR);
    return QDir(root).filePath(QStringLiteral("assets/") + relative_path);
    Q_UNUSED(app_dir);
}

QStringList get_asset_base_dirs() {
    const QString app_dir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(app_dir + QStringLiteral("/../share/quiltwick")),
            QDir::cleanPath(app_dir + QStringLiteral("/..")), app_dir};
}

bool is_valid_qobject(const QPointer<QObject>& obj) { return !obj.isNull(); }

bool is_thread_active(const QPointer<QThread>& thread) { return !thread.isNull() && thread->isRunning(); }

void safe_copy2(const QString&, const QString&, int, double) {}

QString normalize_project_path(const QString& path) {
    if (path.isEmpty()) return QString();
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() > 1 && p[1] == QLatin1Char(':')) p[0] = p[0].toUpper();
    return p;
}

QString get_system_font_name(const QString& platform) {
    if (platform == QLatin1String("win32")) return QStringLiteral("Arial");
    if (platform == QLatin1String("darwin")) return QStringLiteral("Helvetica");
    return QStringLiteral("Sans");
}

QString get_system_font_name() { return get_system_font_name(QString::fromLatin1(PLATFORM)); }

}  // namespace qw
