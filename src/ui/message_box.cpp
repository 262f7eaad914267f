#include "ui/message_box.h"

#include <QMessageBox>

#include <cstdio>

namespace quillon {
Answer MessageBoxes::AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer) {
    log_ << title + ": " + text;
    if (scripted_) {
        Answer a = defaultAnswer;
        if (!answers_.empty()) {
            a = answers_.front();
            answers_.pop_front();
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

void MessageBoxes::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
    log_ << title + ": " + text;
    if (scripted_) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(QString(text).replace('\r', ' ')));
        return;
    }
    QMessageBox::warning(parent, title, text);
}

}  // namespace quillon
