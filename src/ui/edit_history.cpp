#include "ui/edit_history.h"

#include <QElapsedTimer>
#include <QMultiHash>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace qw {

namespace {

// Changes of one field closer together than this are one step (a burst of typing).
constexpr qint64 BURST_MS = 2000;

// The same value, written the same way (5 and 5.0 compare equal but are written differently).
bool same(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && a == b; }

bool is_record(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }

// The address of a record's data, the same for every copy that shares it;
// nullptr for anything else.
const void* identity(const QVariant& data) {
    if (!is_record(data)) return nullptr;
    const QVariantMap record = data.toMap();
    return record.isEmpty() ? nullptr : &*record.cbegin();
}

// How one step changes the queue's entries, without keeping the entries
// themselves (they are the neighbouring state's): a step keeps a full copy of
// a record only when it adds or drops it, so a long history holds little more
// than what the user added, removed or changed.
//  - The same entries with values changed in place (a rotation or a duration
//    over the whole queue; moves): the changed values.
//  - Entries added, removed or reordered: where each entry comes from on the
//    other side, and the records that are on one side only.
class EntriesChange {
public:
    EntriesChange() = default;
    EntriesChange(const QVariantList& before, const QVariantList& after) {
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
    QVariantList before(const QVariantList& after) const {
        return by_rows_ ? from_rows(after, before_from_, removed_) : with_values(after, false);
    }
    QVariantList after(const QVariantList& before) const {
        return by_rows_ ? from_rows(before, after_from_, added_) : with_values(before, true);
    }

    // Every entry of the states around the step through `entry`; before and
    // after are those states' entries as they were.
    void patch(const QVariantList& before, const QVariantList& after, const std::function<void(QVariant&)>& entry) {
        if (by_rows_) {
            for (QVariant& data : added_) entry(data);
            for (QVariant& data : removed_) entry(data);
            return;
        }
        // Only the rows whose values change can come out different.
        const QList<Value> old = std::exchange(values_, {});
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (i > 0 && old[i].row == old[i - 1].row) continue;
            const qsizetype row = old[i].row;
            if (row >= before.size() || row >= after.size()) continue;
            QVariant b = before[row];
            QVariant a = after[row];
            entry(b);
            entry(a);
            if (!take_values(row, b, a)) {  // the change made them differ in more than values
                values_ = {};
                QVariantList patched_before = before;
                QVariantList patched_after = after;
                for (QVariant& data : patched_before) entry(data);
                for (QVariant& data : patched_after) entry(data);
                take_rows(patched_before, patched_after);
                return;
            }
        }
        values_.squeeze();
    }

private:
    struct Value {
        qsizetype row;
        QString key;
        QVariant before;
        QVariant after;
    };

    // False when the entry changed other than in its values (another kind of
    // data, a key added or dropped).
    bool take_values(qsizetype row, const QVariant& b, const QVariant& a) {
        if (!is_record(b) || !is_record(a)) return same(a, b);
        const QVariantMap rb = b.toMap();
        const QVariantMap ra = a.toMap();
        if (rb.isSharedWith(ra)) return true;
        if (rb.size() != ra.size()) return false;
        for (auto i = rb.cbegin(), j = ra.cbegin(); i != rb.cend(); ++i, ++j) {
            if (i.key() != j.key()) return false;
            if (!same(i.value(), j.value())) values_.append({row, i.key(), i.value(), j.value()});
        }
        return true;
    }

    // Entries are matched by their shared records (a command leaves the
    // records of the entries it does not change as they are).
    void take_rows(const QVariantList& before, const QVariantList& after) {
        by_rows_ = true;
        QMultiHash<const void*, qint32> rows_before;
        for (qsizetype k = before.size() - 1; k >= 0; --k)
            if (const void* id = identity(before[k])) rows_before.insert(id, qint32(k));
        before_from_.fill(-1, before.size());
        after_from_.reserve(after.size());
        for (qsizetype j = 0; j < after.size(); ++j) {
            const auto found = rows_before.find(identity(after[j]));
            if (identity(after[j]) && found != rows_before.end()) {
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
    static QVariantList from_rows(const QVariantList& other, const QList<qint32>& from, const QVariantList& own) {
        QVariantList entries;
        entries.reserve(from.size());
        qsizetype next = 0;
        for (const qint32 row : from) {
            if (row < 0) entries.append(own.value(next++));
            else if (row < other.size()) entries.append(other[row]);  // else not the queue it was made on
        }
        return entries;
    }

    QVariantList with_values(QVariantList entries, bool forward) const {
        for (qsizetype i = 0; i < values_.size();) {
            const qsizetype row = values_[i].row;
            qsizetype end = i;
            while (end < values_.size() && values_[end].row == row) ++end;
            if (row < entries.size() && is_record(entries[row])) {  // else not the queue it was made on
                QVariantMap record = entries[row].toMap();
                for (; i < end; ++i) record.insert(values_[i].key, forward ? values_[i].after : values_[i].before);
                entries[row] = record;
            }
            i = end;
        }
        return entries;
    }

    QList<Value> values_;  // in row order
    bool by_rows_ = false;
    QList<qint32> after_from_;   // each entry after: its row before, -1 for the next of added_
    QList<qint32> before_from_;  // each entry before: its row after, -1 for the next of removed_
    QVariantList added_;
    QVariantList removed_;
};

// One step: every field of the state before and after it, and the entries' change.
class EditStep : public QUndoCommand {
public:
    EditStep(EditHistory& history, const QString& text, const EditState& before, const EditState& after, int merge_id)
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

    QVariantList entries_before(const QVariantList& entries_after) const { return change_.before(entries_after); }
    QVariantList entries_after(const QVariantList& entries_before) const { return change_.after(entries_before); }
    EditState before_state(const QVariantList& entries_after) const {
        EditState state = before_;
        state.entries = entries_before(entries_after);
        return state;
    }
    EditState after_state(const QVariantList& entries_before) const {
        EditState state = after_;
        state.entries = entries_after(entries_before);
        return state;
    }
    const EditState& before_fields() const { return before_; }  // without the entries
    const EditState& after_fields() const { return after_; }
    void set_states(const EditState& before, const EditState& after) {
        change_ = EntriesChange(before.entries, after.entries);
        before_ = before;
        before_.entries = {};  // not clear(): that would keep a buffer as long as the queue
        after_ = after;
        after_.entries = {};
    }
    void patch(const QVariantList& before, const QVariantList& after, const std::function<void(QVariant&)>& entry,
               const std::function<void(EditState&)>& fields) {
        change_.patch(before, after, entry);
        if (fields) {
            fields(before_);
            fields(after_);
        }
    }

private:
    EditHistory& history_;
    EditState before_;  // without the entries
    EditState after_;   // without the entries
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

EditHistory::EditHistory(std::function<EditState()> capture, std::function<void(const EditState&)> restore,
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
    EditState after = capture_();
    if (after == command_before_) {
        base_ = std::move(after);  // the selection may have moved
        return;
    }
    push(text, command_before_, after, 0);
}

void EditHistory::record(const QString& text, int merge_id) {
    if (restoring_ || depth_ > 0) return;
    EditState after = capture_();
    if (after == base_) return;
    push(text, base_, after, merge_id);
}

void EditHistory::push(const QString& text, const EditState& before, const EditState& after, int merge_id) {
    auto* step = new EditStep(*this, text, before, after, merge_id);  // before may be base_ itself
    base_ = after;
    stack_->push(step);
}

bool EditHistory::has_unrecorded_change() const {
    EditState now = capture_();
    now.selected_rows = base_.selected_rows;
    now.current_row = base_.current_row;
    return !(now == base_);
}

void EditHistory::sync() {
    if (restoring_ || depth_ > 0) return;
    const EditState now = capture_();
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
void walk_steps(QUndoStack* stack, const QVariantList& base_entries, Visit&& visit) {
    QVariantList above = base_entries;  // the entries after the step below
    for (int i = stack->index() - 1; i >= 0; --i) {
        EditStep* step = step_at(stack, i);
        QVariantList before = step->entries_before(above);
        visit(step, before, above);
        above = std::move(before);
    }
    QVariantList below = base_entries;  // the entries before the step above
    for (int i = stack->index(); i < stack->count(); ++i) {
        EditStep* step = step_at(stack, i);
        QVariantList after = step->entries_after(below);
        visit(step, below, after);
        below = std::move(after);
    }
}

}  // namespace

void EditHistory::patch(const std::function<void(QVariant&)>& entry, const std::function<void(EditState&)>& fields) {
    const auto change = [&](EditState& state) {
        for (QVariant& data : state.entries) entry(data);
        if (fields) fields(state);
    };
    const QVariantList current = base_.entries;
    change(base_);
    if (depth_ > 0) change(command_before_);
    walk_steps(stack_, current, [&](EditStep* step, const QVariantList& before, const QVariantList& after) {
        step->patch(before, after, entry, fields);
    });
    if (depth_ == 0) base_ = capture_();  // the window has the change already
}

void EditHistory::visit(const std::function<void(const EditState&)>& see) const {
    walk_steps(stack_, base_.entries, [&](const EditStep* step, const QVariantList& before, const QVariantList& after) {
        EditState state = step->before_fields();
        state.entries = before;
        see(state);
        state = step->after_fields();
        state.entries = after;
        see(state);
    });
}

QVariantList EditHistory::live_entries() const { return capture_().entries; }

void EditHistory::put_back(const EditState& state) {
    restoring_ = true;
    restore_(state);
    restoring_ = false;
    base_ = capture_();
}

}  // namespace qw

#include "moc_edit_history.cpp"  // compiled here rather than in a file of its own
