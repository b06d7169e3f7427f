// Records the message boxes shown while it lives, instead of opening them.
#pragma once

#include <QList>
#include <QStringList>

#include "message_box.h"

// Swaps in a presenter that appends each box to a list, and puts the earlier presenter back on
// destruction, so nested recorders must end in reverse order of creation.
class BoxRecorder {
public:
    BoxRecorder()
    {
        previous_ = setBoxPresenter([this](const BoxMessage& box) { boxes_.append(box); });
    }
    ~BoxRecorder() { setBoxPresenter(std::move(previous_)); }
    // The installed presenter captures this, so the recorder has to stay at one address.
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const QList<BoxMessage>& boxes() const { return boxes_; }
    int count() const { return int(boxes_.size()); }
    QStringList texts() const
    {
        QStringList t;
        for (const BoxMessage& b : boxes_)
            t.append(b.text);
        return t;
    }
    void clear() { boxes_.clear(); }

private:
    QList<BoxMessage> boxes_;
    BoxPresenter previous_;
};
