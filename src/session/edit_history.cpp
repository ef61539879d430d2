#include "session/edit_history.h"

#include <QElapsedTimer>
#include <QMultiHash>
#include <QHashFunctions>
#include <QUndoCommand>
#include <QUndoStack>

#include <optional>
#include <utility>

namespace qw {

namespace {

// Changes of one field closer together than this are one step (a burst of typing).
constexpr qint64 BURST_MS = 2000;

// Which entry an entry is, for matching the entries of two states: equal
// entries are interchangeable, so any equal one will do.
size_t entry_hash(const QueueEntry& e) {
    return qHashMulti(0, int(e.kind), e.path.value_or(QString()), e.duration.value_or(-1.0), e.rotation,
                      e.transition_kind);
}

// The values a command changes in place; the other fields say which entry it is.
struct Values {
    std::optional<double> duration;
    std::optional<double> frame_rate;
    std::optional<double> trim_start;
    std::optional<double> trim_end;
    int rotation = 0;
    QString transition_style;
    QString framing;

    explicit Values(const QueueEntry& e)
        : duration(e.duration), frame_rate(e.frame_rate), trim_start(e.trim_start), trim_end(e.trim_end),
          rotation(e.rotation), transition_style(e.transition_style), framing(e.framing) {}
    void apply(QueueEntry& e) const {
        e.duration = duration;
        e.frame_rate = frame_rate;
        e.trim_start = trim_start;
        e.trim_end = trim_end;
        e.rotation = rotation;
        e.transition_style = transition_style;
        e.framing = framing;
    }
};

bool same_but_values(const QueueEntry& a, const QueueEntry& b) {
    return a.kind == b.kind && a.path == b.path && a.transition_kind == b.transition_kind && a.as_read == b.as_read;
}

// How one step changes the queue's entries, without keeping the entries
// themselves (they are the neighbouring state's): a step keeps a full copy of
// an entry only when it adds or drops it, so a long history holds little more
// than what the user added, removed or changed.
//  - The same entries with values changed in place (a rotation or a duration
//    over the whole queue): the changed values.
//  - Entries added, removed or reordered: where each entry comes from on the
//    other side, and the entries that are on one side only.
class EntriesChange {
public:
    EntriesChange() = default;
    EntriesChange(const QList<QueueEntry>& before, const QList<QueueEntry>& after) {
        if (before.size() == after.size()) {
            bool in_place = true;
            for (qsizetype row = 0; row < before.size() && in_place; ++row)
                in_place = take_values(row, before[row], after[row]);
            if (in_place) {
                values_.squeeze();  // kept for as long as the step
                return;
            }
            values_ = {};
        }
        take_rows(before, after);
    }

    bool empty() const { return !by_rows_ && values_.isEmpty(); }
    // The entries before (or after) the step, given those after (or before) it.
    QList<QueueEntry> before(const QList<QueueEntry>& after) const {
        return by_rows_ ? from_rows(after, before_from_, removed_) : with_values(after, false);
    }
    QList<QueueEntry> after(const QList<QueueEntry>& before) const {
        return by_rows_ ? from_rows(before, after_from_, added_) : with_values(before, true);
    }

    // Every entry of the states around the step through `entry`; before and
    // after are those states' entries as they were.
    void patch(const QList<QueueEntry>& before, const QList<QueueEntry>& after,
               const std::function<void(QueueEntry&)>& entry) {
        if (by_rows_) {
            for (QueueEntry& e : added_) entry(e);
            for (QueueEntry& e : removed_) entry(e);
            return;
        }
        // Only the rows whose values change can come out different.
        const QList<Value> old = std::exchange(values_, {});
        for (const Value& value : old) {
            const qsizetype row = value.row;
            if (row >= before.size() || row >= after.size()) continue;
            QueueEntry b = before[row];
            QueueEntry a = after[row];
            entry(b);
            entry(a);
            if (!take_values(row, b, a)) {  // the change made them differ in more than values
                values_ = {};
                QList<QueueEntry> patched_before = before;
                QList<QueueEntry> patched_after = after;
                for (QueueEntry& e : patched_before) entry(e);
                for (QueueEntry& e : patched_after) entry(e);
                take_rows(patched_before, patched_after);
                return;
            }
        }
        values_.squeeze();
    }

private:
    struct Value {
        qint32 row;
        Values before;
        Values after;
    };

    // False when the entry changed in more than its values.
    bool take_values(qsizetype row, const QueueEntry& b, const QueueEntry& a) {
        if (!same_but_values(b, a)) return false;
        if (!(a == b)) values_.append({qint32(row), Values(b), Values(a)});
        return true;
    }

    void take_rows(const QList<QueueEntry>& before, const QList<QueueEntry>& after) {
        by_rows_ = true;
        QMultiHash<size_t, qint32> rows_before;
        for (qsizetype k = before.size() - 1; k >= 0; --k) rows_before.insert(entry_hash(before[k]), qint32(k));
        before_from_.fill(-1, before.size());
        after_from_.reserve(after.size());
        for (qsizetype j = 0; j < after.size(); ++j) {
            auto found = rows_before.find(entry_hash(after[j]));
            while (found != rows_before.end() && found.key() == entry_hash(after[j]) && !(before[*found] == after[j]))
                ++found;
            if (found != rows_before.end() && found.key() == entry_hash(after[j])) {
                after_from_.append(*found);
                before_from_[*found] = qint32(j);
                rows_before.erase(found);
            } else {
                after_from_.append(-1);
                added_.append(after[j]);
            }
        }
        for (qsizetype k = 0; k < before.size(); ++k)
            if (before_from_[k] < 0) removed_.append(before[k]);
        added_.squeeze();
        removed_.squeeze();
    }

    // The entries on one side: each from the other side's row, or the next of its own.
    static QList<QueueEntry> from_rows(const QList<QueueEntry>& other, const QList<qint32>& from,
                                       const QList<QueueEntry>& own) {
        QList<QueueEntry> entries;
        entries.reserve(from.size());
        qsizetype next = 0;
        for (const qint32 row : from) {
            if (row < 0) entries.append(own.value(next++));
            else if (row < other.size()) entries.append(other[row]);  // else not the queue it was made on
        }
        return entries;
    }

    QList<QueueEntry> with_values(QList<QueueEntry> entries, bool forward) const {
        for (const Value& value : values_)
            if (value.row < entries.size())  // else not the queue it was made on
                (forward ? value.after : value.before).apply(entries[value.row]);
        return entries;
    }

    QList<Value> values_;  // in row order
    bool by_rows_ = false;
    QList<qint32> after_from_;   // each entry after: its row before, -1 for the next of added_
    QList<qint32> before_from_;  // each entry before: its row after, -1 for the next of removed_
    QList<QueueEntry> added_;
    QList<QueueEntry> removed_;
};

// One step: every field of the state before and after it, and the entries' change.
class EditStep : public QUndoCommand {
public:
    EditStep(EditHistory& history, const QString& text, const SessionState& before, const SessionState& after, int merge_id)
        : QUndoCommand(text), history_(history), merge_id_(merge_id) {
        set_states(before, after);
        clock_.start();
    }

    // The first redo comes from push, after the edit is made: nothing to put back.
    void redo() override {
        if (done_once_) history_.put_back(after_state(history_.live_entries()));
        done_once_ = true;
    }
    void undo() override { history_.put_back(before_state(history_.live_entries())); }
    int id() const override { return merge_id_ == 0 ? -1 : merge_id_; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = dynamic_cast<const EditStep*>(other);
        if (!next || next->merge_id_ != merge_id_ || clock_.elapsed() > BURST_MS) return false;
        // The bursts that merge (typing, spin-box steps) leave the entries alone.
        if (!change_.empty() && !next->change_.empty()) return false;
        if (change_.empty()) change_ = next->change_;
        after_ = next->after_;
        clock_.restart();
        setObsolete(after_ == before_ && change_.empty());  // typed and taken back: no step
        return true;
    }

    QList<QueueEntry> entries_before(const QList<QueueEntry>& entries_after) const { return change_.before(entries_after); }
    QList<QueueEntry> entries_after(const QList<QueueEntry>& entries_before) const { return change_.after(entries_before); }
    SessionState before_state(const QList<QueueEntry>& entries_after) const {
        SessionState state = before_;
        state.contents.media_items = entries_before(entries_after);
        return state;
    }
    SessionState after_state(const QList<QueueEntry>& entries_before) const {
        SessionState state = after_;
        state.contents.media_items = entries_after(entries_before);
        return state;
    }
    const SessionState& before_fields() const { return before_; }  // without the entries
    const SessionState& after_fields() const { return after_; }
    void set_states(const SessionState& before, const SessionState& after) {
        change_ = EntriesChange(before.contents.media_items, after.contents.media_items);
        before_ = before;
        before_.contents.media_items = {};  // not clear(): that would keep a buffer as long as the queue
        after_ = after;
        after_.contents.media_items = {};
    }
    void patch(const QList<QueueEntry>& before, const QList<QueueEntry>& after, const std::function<void(QueueEntry&)>& entry,
               const std::function<void(SessionState&)>& fields) {
        change_.patch(before, after, entry);
        if (fields) {
            fields(before_);
            fields(after_);
        }
    }

private:
    EditHistory& history_;
    SessionState before_;  // without the entries
    SessionState after_;   // without the entries
    EntriesChange change_;
    int merge_id_;
    bool done_once_ = false;
    QElapsedTimer clock_;  // since the burst's latest change
};

EditStep* step_at(QUndoStack* stack, int index) {
    return static_cast<EditStep*>(const_cast<QUndoCommand*>(stack->command(index)));
}

}  // namespace

QString entry_count_text(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" Entry") : QStringLiteral(" Entries"));
}

EditHistory::EditHistory(std::function<SessionState()> capture, std::function<void(const SessionState&)> restore,
                         QObject* parent)
    : QObject(parent), capture_(std::move(capture)), restore_(std::move(restore)), stack_(new QUndoStack(this)) {
    stack_->setUndoLimit(kLimit);
    base_ = capture_();
}

void EditHistory::begin() {
    if (restoring_) return;
    if (depth_++ == 0) command_before_ = capture_();
}

void EditHistory::end(const QString& text) {
    if (restoring_ || depth_ == 0) return;
    if (--depth_ > 0) return;
    SessionState after = capture_();
    if (after == command_before_) {
        base_ = std::move(after);  // the selection may have moved
        return;
    }
    push(text, command_before_, after, 0);
}

void EditHistory::record(const QString& text, int merge_id) {
    if (restoring_ || depth_ > 0) return;
    SessionState after = capture_();
    if (after == base_) return;
    push(text, base_, after, merge_id);
}

void EditHistory::push(const QString& text, const SessionState& before, const SessionState& after, int merge_id) {
    auto* step = new EditStep(*this, text, before, after, merge_id);  // before may be base_ itself
    base_ = after;
    stack_->push(step);
}

bool EditHistory::has_unrecorded_change() const {
    SessionState now = capture_();
    now.selected_rows = base_.selected_rows;
    now.current_row = base_.current_row;
    return !(now == base_);
}

void EditHistory::sync() {
    if (restoring_ || depth_ > 0) return;
    const SessionState now = capture_();
    base_.selected_rows = now.selected_rows;
    base_.current_row = now.current_row;
}

void EditHistory::clear() {
    stack_->clear();
    depth_ = 0;
    base_ = capture_();
}

namespace {

// The steps keep how the entries change, not the entries: the entries around
// each step are rebuilt outwards from the base (the state after the steps
// done) and shown to visit with the step, as they were before and after it.
template <typename Visit>
void walk_steps(QUndoStack* stack, const QList<QueueEntry>& base_entries, Visit&& visit) {
    QList<QueueEntry> above = base_entries;  // the entries after the step below
    for (int i = stack->index() - 1; i >= 0; --i) {
        EditStep* step = step_at(stack, i);
        QList<QueueEntry> before = step->entries_before(above);
        visit(step, before, above);
        above = std::move(before);
    }
    QList<QueueEntry> below = base_entries;  // the entries before the step above
    for (int i = stack->index(); i < stack->count(); ++i) {
        EditStep* step = step_at(stack, i);
        QList<QueueEntry> after = step->entries_after(below);
        visit(step, below, after);
        below = std::move(after);
    }
}

}  // namespace

void EditHistory::patch(const std::function<void(QueueEntry&)>& entry, const std::function<void(SessionState&)>& fields) {
    const auto change = [&](SessionState& state) {
        for (QueueEntry& e : state.contents.media_items) entry(e);
        if (fields) fields(state);
    };
    const QList<QueueEntry> current = base_.contents.media_items;
    change(base_);
    if (depth_ > 0) change(command_before_);
    walk_steps(stack_, current, [&](EditStep* step, const QList<QueueEntry>& before, const QList<QueueEntry>& after) {
        step->patch(before, after, entry, fields);
    });
    if (depth_ == 0) base_ = capture_();  // the window has the change already
}

void EditHistory::visit(const std::function<void(const SessionState&)>& see) const {
    walk_steps(stack_, base_.contents.media_items, [&](const EditStep* step, const QList<QueueEntry>& before, const QList<QueueEntry>& after) {
        SessionState state = step->before_fields();
        state.contents.media_items = before;
        see(state);
        state = step->after_fields();
        state.contents.media_items = after;
        see(state);
    });
}

QList<QueueEntry> EditHistory::live_entries() const { return capture_().contents.media_items; }

void EditHistory::put_back(const SessionState& state) {
    restoring_ = true;
    restore_(state);
    restoring_ = false;
    base_ = capture_();
}

}  // namespace qw

#include "moc_edit_history.cpp"  // compiled here rather than in a file of its own
