#pragma once

#include <QMainWindow>

namespace qw {

class QuiltwickWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QuiltwickWindow(QWidget* parent = nullptr);
    ~QuiltwickWindow() override;

    // Loads a project file into the window; reports failures to the user.
    void load_project_file(const QString& path);
};

}  // namespace qw
