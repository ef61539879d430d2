#include "ui/edit_history.h"

#include <QElapsedTimer>
#include <QUndoCommand>
#include <QUndoStack>

namespace qw {

namespace {

// Changes of one field closer together than this are one step (a burst of typing).
constexpr qint64 BURST_MS = 2000;

class EditStep : public QUndoCommand {
public:
    EditStep(EditHistory& history, const QString& text, EditState before, EditState after, int merge_id)
        : QUndoCommand(text), history_(history), before_(std::move(before)), after_(std::move(after)),
          merge_id_(merge_id) {
        clock_.start();
    }

    // The first redo comes from push, after the edit is made: nothing to put back.
    void redo() override {
        if (done_once_) history_.put_back(after_);
        done_once_ = true;
    }
    void undo() override { history_.put_back(before_); }
    int id() const override { return merge_id_ == 0 ? -1 : merge_id_; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = dynamic_cast<const EditStep*>(other);
        if (!next || next->merge_id_ != merge_id_ || clock_.elapsed() > BURST_MS) return false;
        after_ = next->after_;
        clock_.restart();
        setObsolete(after_ == before_);  // typed and taken back: no step
        return true;
    }

    void patch(const std::function<void(EditState&)>& change) {
        change(before_);
        change(after_);
    }

private:
    EditHistory& history_;
    EditState before_;
    EditState after_;
    int merge_id_;
    bool done_once_ = false;
    QElapsedTimer clock_;  // since the burst's latest change
};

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

void EditHistory::patch(const std::function<void(EditState&)>& change) {
    change(base_);
    if (depth_ > 0) change(command_before_);
    for (int i = 0; i < stack_->count(); ++i)
        static_cast<EditStep*>(const_cast<QUndoCommand*>(stack_->command(i)))->patch(change);
}

void EditHistory::put_back(const EditState& state) {
    restoring_ = true;
    restore_(state);
    restoring_ = false;
    base_ = capture_();
}

}  // namespace qw

#include "moc_edit_history.cpp"  // compiled here rather than in a file of its own
