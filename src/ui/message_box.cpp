#include "ui/message_box.h"

#include <QMessageBox>

#include <cstdio>
#include <deque>

namespace quillon {
namespace {
bool g_scripted = false;
std::deque<Answer> g_answers;
QStringList g_log;
}  // namespace

void SetScriptedMessageBoxes(bool scripted) { g_scripted = scripted; }
void QueueAnswer(Answer answer) { g_answers.push_back(answer); }
const QStringList& MessageLog() { return g_log; }
void ResetMessageBoxes() {
    g_answers.clear();
    g_log.clear();
}

Answer AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer) {
    g_log << title + ": " + text;
    if (g_scripted) {
        Answer a = defaultAnswer;
        if (!g_answers.empty()) {
            a = g_answers.front();
            g_answers.pop_front();
        }
        std::fprintf(stderr, "quillon: %s [%s]\n", qPrintable(QString(text).replace('\r', ' ').replace('\n', ' ')),
                     a == Answer::Yes ? "yes" : "no");
        return a;
    }
    // The text's carriage return is a line break on screen.
    QMessageBox box(QMessageBox::NoIcon, title, QString(text).replace('\r', '\n'), QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void ShowMessage(QWidget* parent, const QString& title, const QString& text) {
    g_log << title + ": " + text;
    if (g_scripted) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(QString(text).replace('\r', ' ')));
        return;
    }
    QMessageBox::warning(parent, title, text);
}

}  // namespace quillon
