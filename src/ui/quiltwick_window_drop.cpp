// QuiltwickWindow: files dropped onto the queue from a file manager. Drags that
// start in the queue itself (reordering) are left to the list widget.
#include "ui/quiltwick_window.h"

#include "session/edit_history.h"

#include "project/media_item.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QUrl>

#include <functional>

namespace qw {

namespace {

// The extensions of the add commands' file filters.
const QStringList VIDEO_SUFFIXES = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("mkv"),
                                    QStringLiteral("avi")};
const QStringList IMAGE_SUFFIXES = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("webp")};
const QString PROJECT_SUFFIX = QStringLiteral("quiltwick");

// Local files of a drag from outside the queue; empty for anything else.
QStringList dropped_local_files(const QDropEvent* event, const QObject* list) {
    if (event->source() == list || !event->mimeData() || !event->mimeData()->hasUrls()) return {};
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.append(url.toLocalFile());
    return files;
}

// Lives on the list's viewport, where the drag events arrive.
class FileDropFilter final : public QObject {
public:
    FileDropFilter(QListView* list, std::function<void(const QStringList&)> on_drop)
        : QObject(list), list_(list), on_drop_(std::move(on_drop)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = dropped_local_files(drop, list_);
        if (files.isEmpty()) return QObject::eventFilter(watched, event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // After the drop has ended: adding may ask for the images' duration.
        if (type == QEvent::Drop)
            QMetaObject::invokeMethod(list_, [cb = on_drop_, files] { cb(files); }, Qt::QueuedConnection);
        return true;
    }

private:
    QListView* list_;
    std::function<void(const QStringList&)> on_drop_;
};

}  // namespace

void QuiltwickWindow::install_file_drop() {
    queue_view->setAcceptDrops(true);
    queue_view->viewport()->installEventFilter(
        new FileDropFilter(queue_view, [this](const QStringList& files) { add_dropped_files(files); }));
}

void QuiltwickWindow::add_dropped_files(const QStringList& paths) {
    if (refuse_when_busy("Dropping files")) return;
    QStringList videos_and_images;
    QStringList skipped;
    QString project;
    bool has_images = false;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        if (!info.isFile()) {
            skipped.append(info.fileName());
        } else if (suffix == PROJECT_SUFFIX) {
            if (project.isEmpty()) project = path;
            else skipped.append(info.fileName());
        } else if (VIDEO_SUFFIXES.contains(suffix) || IMAGE_SUFFIXES.contains(suffix)) {
            videos_and_images.append(path);
            has_images = has_images || IMAGE_SUFFIXES.contains(suffix);
        } else {
            skipped.append(info.fileName());
        }
    }
    // A project replaces the queue: it is opened on its own, the rest of the drop is left out.
    if (!project.isEmpty()) {
        if (!confirm_open_over_queue()) return;
        log_info("Opening dropped project file: %s", project);
        load_project_file(project);
        return;
    }

    // The images' display time, asked once per drop as "Add Image..." asks it.
    double image_duration = DEFAULT_IMAGE_DURATION;
    if (has_images) {
        const std::optional<double> chosen =
            dialogs().get_double(this, QStringLiteral("Image Duration"),
                                 QStringLiteral("Set display duration for the added image(s) (seconds):"),
                                 DEFAULT_IMAGE_DURATION, 0.1, 3600.0, 1);
        if (!chosen) return;
        image_duration = *chosen;
    }
    const EditScope step(edit_history, QStringLiteral("Add Files"));
    for (const QString& path : videos_and_images) {
        const bool is_video = VIDEO_SUFFIXES.contains(QFileInfo(path).suffix().toLower());
        append_media_entry(path, is_video, image_duration);
    }
    if (!videos_and_images.isEmpty()) mark_modified();
    update_ui();
    if (!skipped.isEmpty()) {
        log_info("Dropped files ignored: %s", skipped.join(QStringLiteral(", ")));
        status_label->setText(QStringLiteral("Ignored %1 dropped file(s) that are not videos or images: %2")
                                  .arg(skipped.size())
                                  .arg(skipped.join(QStringLiteral(", "))));
    }
}

}  // namespace qw
