/*
 * Wraps create_desktop_shortcut_result for the UI: its ok flag is returned unchanged, and only
 * when a parent is given is the outcome also shown in an information or warning box that carries
 * the error text.
 */
#include "ui/desktop_shortcut_ui.h"

#include "desktop/desktop_shortcut.h"

#include <QMessageBox>

namespace qw {

bool create_desktop_shortcut(QWidget* parent) {
    const ShortcutResult result = create_desktop_shortcut_result();
    if (parent) {
        if (result.ok)
            QMessageBox::information(parent, QStringLiteral("Desktop Shortcut"),
                                     QStringLiteral("Desktop icon created successfully on your Desktop!"));
        else
            QMessageBox::warning(parent, QStringLiteral("Desktop Shortcut"),
                                 QStringLiteral("Failed to create desktop icon: ") + result.error);
    }
    return result.ok;
}

}  // namespace qw
