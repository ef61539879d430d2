/*
 * Start-up steps that run around the main window: the log folder, the project named on the command
 * line, the shipped plugin paths and the Windows taskbar identity. load_project_argument relies on
 * project_argument to pick the file and on is_project_load_error to decide whether a failure is
 * logged or rethrown.
 */
#include "shell/startup.h"

#include "shell/constants.h"
#include "shell/exception_trace.h"
#include "shell/log.h"
#include "shell/startup_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>

namespace qw {

QString log_dir_for_home(const QString& home) { return QDir(home).filePath(QStringLiteral("Videos/Quiltwick/logs")); }

std::optional<QString> project_argument(const QStringList& args) {
    // args[0] is the program, and only args[1] is looked at. Any later arguments are ignored.
    if (args.size() < 2) return std::nullopt;
    const QString& path = args[1];
    if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
    // Existence is checked before the extension. "Demo.QUILTWICK" passes, while
    // "demo.quiltwick.bak" does not.
    if (!path.endsWith(QStringLiteral(".quiltwick"), Qt::CaseInsensitive)) return std::nullopt;
    return path;
}

bool is_project_load_error(const std::exception_ptr& error) {
    if (!error) return false;
    // Rethrowing inside try lets ordinary catch clauses sort the stored exception by type. The
    // first clause that matches decides.
    try {
        std::rethrow_exception(error);
    } catch (const FileContentError&) {          // the project reader's own errors
        return true;
    } catch (const std::system_error&) {        // file errors (filesystem_error, ios failures)
        return true;
    } catch (const nlohmann::json::exception&) {  // malformed JSON, wrong types
        return true;
    } catch (const std::invalid_argument&) {      // bad values
        return true;
    } catch (const std::out_of_range&) {
        return true;
    } catch (const std::domain_error&) {
        return true;
    } catch (const std::range_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool load_project_argument(const QStringList& args, const std::function<void(const QString&)>& load) {
    const std::optional<QString> project = project_argument(args);
    if (!project) return false;
    try {
        load(*project);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // throw; rethrows the same exception object, so a fault reaches the caller unchanged.
        if (!is_project_load_error(error)) throw;
        log_error("Failed to load project from command line: %s", exception_text(error));
    }
    // This is true even after a logged failure, since load was still called.
    return true;
}

QString shipped_plugin_dir(const QString& program_dir) { return QDir(program_dir).filePath(QStringLiteral("plugins")); }

void add_shipped_plugin_paths(const QString& program_dir) {
    try {
        const QString dir = shipped_plugin_dir(program_dir);
        if (!QFileInfo(dir).isDir()) return;
        QCoreApplication::addLibraryPath(dir);
        // The DLL search path is changed only on Windows. Elsewhere the platform call does
        // nothing.
        platform::add_dll_directory(QDir::toNativeSeparators(dir).toStdString());
        const QString multimedia = QDir(dir).filePath(QStringLiteral("multimedia"));
        if (QFileInfo(multimedia).isDir()) platform::add_dll_directory(QDir::toNativeSeparators(multimedia).toStdString());
    } catch (...) {
        // Start-up goes on with Qt's own search paths.
    }
}

void set_taskbar_identity() {
    // Compares the built-in PLATFORM text, so on other systems the function returns before the
    // platform layer is called.
    if (QLatin1String(PLATFORM) != QLatin1String("win32")) return;
    const std::string error = platform::set_app_user_model_id(APP_USER_MODEL_ID);
    if (!error.empty()) log_debug("Could not set Windows taskbar app model ID: %s", error);
}

}  // namespace qw
