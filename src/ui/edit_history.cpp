#include "ui/edit_history.h"

#include <QElapsedTimer>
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

// How one step changes the queue's entries. Entries added, removed or moved:
// both lists whole; they share every record that stays, so a list costs about
// its array. Only values changed in place (a rotation or a duration over the
// whole queue): those values alone, put back onto the entries as they are when
// the step is undone or redone. A whole list would keep a copy of every changed
// record (about half a kilobyte each) in every step.
class EntriesChange {
public:
    EntriesChange() = default;
    EntriesChange(const QVariantList& before, const QVariantList& after) {
        if (before.size() == after.size() && take_values(before, after)) {
            values_.squeeze();  // kept for as long as the step
            return;
        }
        values_.clear();
        whole_ = true;
        before_ = before;
        after_ = after;
    }

    bool empty() const { return !whole_ && values_.isEmpty(); }
    // The entries before (or after) the step, given those after (or before) it.
    QVariantList before(const QVariantList& after) const { return whole_ ? before_ : with_values(after, false); }
    QVariantList after(const QVariantList& before) const { return whole_ ? after_ : with_values(before, true); }

private:
    struct Value {
        qsizetype row;
        QString key;
        QVariant before;
        QVariant after;
    };

    // False when some entry changed other than in its values (another kind of
    // data, a key added or dropped).
    bool take_values(const QVariantList& before, const QVariantList& after) {
        for (qsizetype row = 0; row < before.size(); ++row) {
            const QVariant& b = before[row];
            const QVariant& a = after[row];
            if (!is_record(b) || !is_record(a)) {
                if (!same(a, b)) return false;
                continue;
            }
            const QVariantMap rb = b.toMap();
            const QVariantMap ra = a.toMap();
            if (rb.isSharedWith(ra)) continue;
            if (rb.size() != ra.size()) return false;
            for (auto i = rb.cbegin(), j = ra.cbegin(); i != rb.cend(); ++i, ++j) {
                if (i.key() != j.key()) return false;
                if (!same(i.value(), j.value())) values_.append({row, i.key(), i.value(), j.value()});
            }
        }
        return true;
    }

    QVariantList with_values(QVariantList entries, bool forward) const {
        for (const Value& v : values_) {
            if (v.row >= entries.size() || !is_record(entries[v.row])) continue;  // not the queue it was made on
            QVariantMap record = entries[v.row].toMap();
            record.insert(v.key, forward ? v.after : v.before);
            entries[v.row] = record;
        }
        return entries;
    }

    bool whole_ = false;
    QVariantList before_;
    QVariantList after_;
    QList<Value> values_;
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

    EditState before_state(const QVariantList& entries_after) const {
        EditState state = before_;
        state.entries = change_.before(entries_after);
        return state;
    }
    EditState after_state(const QVariantList& entries_before) const {
        EditState state = after_;
        state.entries = change_.after(entries_before);
        return state;
    }
    void set_states(const EditState& before, const EditState& after) {
        change_ = EntriesChange(before.entries, after.entries);
        before_ = before;
        before_.entries = {};  // not clear(): that would keep a buffer as long as the queue
        after_ = after;
        after_.entries = {};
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

// The steps keep how the entries change, not the entries: each step's states
// are rebuilt outwards from the base (the state after the steps done), and
// shown to visit with the step.
template <typename Visit>
void walk_steps(QUndoStack* stack, const QVariantList& base_entries, Visit&& visit) {
    QVariantList above = base_entries;  // the entries after the step below
    for (int i = stack->index() - 1; i >= 0; --i) {
        EditStep* step = step_at(stack, i);
        const EditState before = step->before_state(above);
        visit(step, before, step->after_state(before.entries));
        above = before.entries;
    }
    QVariantList below = base_entries;  // the entries before the step above
    for (int i = stack->index(); i < stack->count(); ++i) {
        EditStep* step = step_at(stack, i);
        const EditState after = step->after_state(below);
        visit(step, step->before_state(after.entries), after);
        below = after.entries;
    }
}

void EditHistory::patch(const std::function<void(EditState&)>& change) {
    const QVariantList current = base_.entries;
    change(base_);
    if (depth_ > 0) change(command_before_);
    walk_steps(stack_, current, [&](EditStep* step, EditState before, EditState after) {
        change(before);
        change(after);
        step->set_states(before, after);
    });
    if (depth_ == 0) base_ = capture_();  // the window has the change already
}

void EditHistory::visit(const std::function<void(const EditState&)>& see) const {
    walk_steps(stack_, base_.entries, [&](EditStep*, const EditState& before, const EditState& after) {
        see(before);
        see(after);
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
