// Message boxes. In a played session they do not appear: each question takes
// the answer the script queued for it, or its default button.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quillon {

enum class Answer { Yes, No };

Answer AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer);
void ShowMessage(QWidget* parent, const QString& title, const QString& text);

// Played sessions: no box is shown.
void SetScriptedMessageBoxes(bool scripted);
void QueueAnswer(Answer answer);
// Every box shown so far, as "title: text" (also in interactive sessions).
const QStringList& MessageLog();
// Forgets queued answers and the log, so one process can play many sessions.
void ResetMessageBoxes();

}  // namespace quillon
