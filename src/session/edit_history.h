#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "project/project_file.h"
#include "project/queue_entry.h"

#include <functional>

class QUndoStack;

namespace qw {

// Everything an edit can change: the project's contents (media_items: every
// entry of the queue, in order, bare path texts included) and the queue's
// selection, which undo puts back with the entries.
struct SessionState {
    ProjectContents contents;
    QList<int> selected_rows;  // ascending
    int current_row = -1;

    bool operator==(const SessionState&) const = default;
};

// The undo history of the editing state. Each step keeps the state before and
// after one user action (the entries as their change, see edit_history.cpp)
// and puts one of them back. Commands open a scope (begin/end) around their
// work; edits that arrive as widget signals call record, which compares
// against the state after the last step.
class EditHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 200;

    EditHistory(std::function<SessionState()> capture, std::function<void(const SessionState&)> restore,
                QObject* parent = nullptr);

    QUndoStack* stack() const { return stack_; }

    // A command's scope: the state at the outermost begin is the step's "before".
    void begin();
    void end(const QString& text);
    // A change already made (a signal's slot). Steps with the same merge_id
    // (not 0) that follow each other within the burst window become one.
    void record(const QString& text, int merge_id = 0);
    // The selection changed (no step): the next step's "before" shows the new one.
    void sync();
    // Drops every step; the current state is the new base.
    void clear();
    // Changes every stored state and the base (background results that are no
    // edit, files a save moved): each entry through `entry`, which must give
    // equal entries equal results, and the other fields through `fields`. The
    // window must show the change already.
    void patch(const std::function<void(QueueEntry&)>& entry, const std::function<void(SessionState&)>& fields = {});
    // Calls `see` with every state a step can put back.
    void visit(const std::function<void(const SessionState&)>& see) const;

    // The state differs from the one after the last step in more than the
    // selection: a record() now would make a step.
    bool has_unrecorded_change() const;

    bool restoring() const { return restoring_; }
    bool in_command() const { return depth_ > 0; }

    // Used by the steps.
    void put_back(const SessionState& state);
    QList<QueueEntry> live_entries() const;

private:
    void push(const QString& text, const SessionState& before, const SessionState& after, int merge_id);

    std::function<SessionState()> capture_;
    std::function<void(const SessionState&)> restore_;
    QUndoStack* stack_ = nullptr;
    SessionState base_;            // the state after the last step (or sync)
    SessionState command_before_;  // the outermost open command's "before"
    int depth_ = 0;
    bool restoring_ = false;
};

// "1 Entry", "3 Entries".
QString entry_count_text(int count);

}  // namespace qw

namespace qw {

// One command's step: the state when the scope opens is "before", the state when
// the outermost scope closes is "after". Nested scopes (a command calling another)
// make one step, named by the outermost. history may be null (nothing recorded).
class EditScope {
public:
    EditScope(EditHistory* history, QString text) : history_(history), text_(std::move(text)) {
        if (history_) history_->begin();
    }
    ~EditScope() {
        if (history_) history_->end(text_);
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;
    void set_text(QString text) { text_ = std::move(text); }

private:
    EditHistory* history_;
    QString text_;
};

}  // namespace qw
