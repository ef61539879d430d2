#pragma once

#include <QString>

class QWidget;

namespace qw {

class DialogProvider;

// Where a save goes once its file dialog has answered: the chosen name with
// the extension of the kind of file saved (with_file_extension), and the
// user's leave to replace a file that is there already. The dialogs do not
// ask that themselves, since they only saw the name as typed: this asks about
// the name that will really be written, with No as the default. A project
// file that belongs to another project says so, and how many media copies in
// its assets folder the save would remove; saving over the open project
// itself (own_project) asks nothing. Returns the path to write, or "" when
// nothing was chosen or the user declined.
QString confirm_save_target(QWidget* parent, DialogProvider& dialogs, const QString& title, const QString& chosen,
                            const QString& extension, const QString& own_project = {});

}  // namespace qw
