#pragma once

// A project save as the window makes it, without the window: the rows whose
// files exist are kept, the records point at the placed assets. Shared by the
// save tests and by project_save_trial, the child program that the crash
// trials kill at random moments.
#include "project/project_assets.h"
#include "project/project_file.h"
#include "shell/text_forms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qw::test {

inline AssetSaveResult save_like_the_window(const QString& project_file, const ProjectDocument& doc) {
    ProjectSaveRequest request;
    request.project_file = project_file;
    for (int i = 0; i < doc.media_items.size(); ++i) {
        const QueueEntry& e = doc.media_items[i];
        const QString path = e.path.value_or(QString());
        if (!path.isEmpty() && QFileInfo(path).isFile())
            request.rows << AssetRow{i, path, e.kind == QueueEntry::Kind::Image, e.rotation, {}};
        else if (!path.isEmpty())
            request.reserved_paths << path;
    }
    if (doc.audio_track && QFileInfo(doc.audio_track->path).isFile()) request.audio_source = doc.audio_track->path;
    return save_project_with_assets(request, [&](const AssetSaveResult& placed) {
        ProjectContents contents;
        contents.orientation = doc.orientation;
        contents.frame_rate = doc.frame_rate;
        contents.text = doc.text;
        QHash<int, PlacedAsset> by_row;
        for (const PlacedAsset& p : placed.placed) by_row.insert(p.row, p);
        for (int i = 0; i < doc.media_items.size(); ++i) {
            QueueEntry e = doc.media_items[i];
            if (by_row.contains(i)) {
                e.path = by_row[i].relative_path;
                if (by_row[i].turned) e.rotation = 0;
            }
            contents.media_items << e;
        }
        if (placed.audio) contents.audio_track.path = placed.audio->relative_path;
        return serialize_project(contents, platform_line_end());
    });
}

// The edit the crash trials save: the first entry removed, the rest in
// reverse order, every still turned by 90 degrees.
inline ProjectDocument trial_edit(ProjectDocument doc) {
    if (!doc.media_items.isEmpty()) doc.media_items.removeFirst();
    std::reverse(doc.media_items.begin(), doc.media_items.end());
    for (QueueEntry& e : doc.media_items)
        if (e.kind == QueueEntry::Kind::Image) e.rotation = (e.rotation + 90) % 360;
    return doc;
}

inline QString file_digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// What a viewer of the project gets: per entry its kind, turn and the digest
// of the file it names, in order; then the soundtrack's digest.
inline QStringList project_state(const QString& project_file) {
    const ProjectDocument doc = read_project_document(project_file);
    QStringList state;
    for (const QueueEntry& e : doc.media_items)
        state << QStringLiteral("%1/%2/%3").arg(int(e.kind)).arg(e.rotation).arg(
                     e.path ? file_digest(*e.path) : QStringLiteral("-"));
    state << (doc.audio_track ? file_digest(doc.audio_track->path) : QStringLiteral("no audio"));
    return state;
}

}  // namespace qw::test
