// Message boxes. In a played session they do not appear: each question takes
// the answer the script queued for it, or its default button.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QWidget;

namespace quillon {

// A played answer; SaveAs carries the file that "Save as…" writes.
enum class Answer { Yes, No, SaveAs };
// The three ways out of a painting that nothing keeps yet.
enum class SaveChoice { SaveAs, Discard, Cancel };

// The boxes of one session's windows.
class MessageBoxes {
public:
    Answer AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer);
    void ShowMessage(QWidget* parent, const QString& title, const QString& text);
    // "Save as…", "Close without saving" or "Cancel"; Save as… is the
    // default and Escape cancels. Played sessions take the next queued
    // answer (save-as: save as, yes: close without saving, no: cancel),
    // else cancel, as the yes-or-no question they replace kept the canvas.
    SaveChoice AskSaveAs(QWidget* parent, const QString& title, const QString& text);
    // The file dialog for a new picture file, starting at `suggested`; it
    // asks before replacing a file. Empty when cancelled. Played sessions
    // get the file of the save-as answer just taken.
    QString AskFileToSave(QWidget* parent, const QString& suggested);

    // Played sessions: no box is shown; a question takes the next queued
    // answer, else its default, and both are written to standard error.
    void SetScripted(bool scripted) { scripted_ = scripted; }
    // A save-as answer taken by a yes-or-no question counts as no.
    void QueueAnswer(Answer answer, const QString& file = {}) { answers_.push_back({answer, file}); }
    bool Scripted() const { return scripted_; }
    // Every box shown so far, as "title: text" (also in interactive sessions).
    const QStringList& Log() const { return log_; }
    // Told every answer the user gives (not a played one), as a played
    // answer would give it: a recording or journal keeps it.
    std::function<void(Answer answer, const QString& file)> Answered;

private:
    bool scripted_ = false;
    struct Queued {
        Answer answer;
        QString file;
    };
    std::deque<Queued> answers_;
    QString chosenFile_;  // the save-as answer's file, for the dialog after it
    QStringList log_;
};

}  // namespace quillon
