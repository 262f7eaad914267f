// Message boxes. In a played session they do not appear: each question takes
// the answer the script queued for it, or its default button.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>

class QWidget;

namespace quillon {

enum class Answer { Yes, No };

// The boxes of one session's windows.
class MessageBoxes {
public:
    Answer AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer);
    void ShowMessage(QWidget* parent, const QString& title, const QString& text);

    // Played sessions: no box is shown; a question takes the next queued
    // answer, else its default, and both are written to standard error.
    void SetScripted(bool scripted) { scripted_ = scripted; }
    void QueueAnswer(Answer answer) { answers_.push_back(answer); }
    // Every box shown so far, as "title: text" (also in interactive sessions).
    const QStringList& Log() const { return log_; }

private:
    bool scripted_ = false;
    std::deque<Answer> answers_;
    QStringList log_;
};

}  // namespace quillon
