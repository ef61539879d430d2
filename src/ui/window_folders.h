#pragma once

#include <QString>

namespace qw {

// The folders the window works in, and the last folder of each file dialog,
// which the settings keep between runs (each under "last_<kind>_folder").
struct WindowFolders {
    QString working;  // Videos/Quiltwick
    QString output;   // Videos/Quiltwick/Output
    QString cache;    // Videos/Quiltwick/cache/thumbnails
    QString last_video;
    QString last_image;
    QString last_project_open;
    QString last_project_save;
    QString last_output;
    QString last_audio;
};

}  // namespace qw
