#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

// The start-up steps that stand apart from the window (the sequence itself is
// in main.cpp).
namespace qw {

// The log folder below `home`: Videos/Quiltwick/logs.
QString log_dir_for_home(const QString& home);

// The project file named on the command line (`args` as the application's
// arguments(), the program first): the first argument alone, when it names an
// existing file whose name ends in ".quiltwick" in any letter case.
std::optional<QString> project_argument(const QStringList& args);

// A file that could be read but does not hold what it should; the message says
// what is wrong, for the user. The project file's reader throws one of these
// (ProjectFileError), so the layers below it can tell it from a fault.
class FileContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for the errors loading a project can raise and start-up logs and
// survives: the reader's FileContentError, file errors, bad values, wrong JSON
// types and malformed JSON.
bool is_project_load_error(const std::exception_ptr& error);

// Start-up step 10: when project_argument(args) names a project, calls `load`
// with it. Errors of the kinds is_project_load_error accepts are logged at ERROR
// ("Failed to load project from command line: ...") and start-up goes on with
// an empty window; any other error propagates. Returns whether `load` was called.
bool load_project_argument(const QStringList& args, const std::function<void(const QString&)>& load);

// The Qt plugin folder shipped beside the program: <program_dir>/plugins.
QString shipped_plugin_dir(const QString& program_dir);

// Adds the shipped plugin folder, when it exists, to Qt's library paths (and
// on Windows, with its "multimedia" sub-folder, to the DLL search path).
// Failures are ignored.
void add_shipped_plugin_paths(const QString& program_dir);

// On Windows sets the taskbar identity APP_USER_MODEL_ID; a failure is logged
// at DEBUG. Elsewhere nothing happens.
void set_taskbar_identity();

}  // namespace qw
