/*
 * Puts each question either to the user through Qt dialogs or, in a scripted session, to the
 * answers queue, logging its title and text first either way. Only answers the user gives reach
 * Answered. A save-as takes two calls, AskSaveAs then AskFileToSave, which pass the queued file
 * from one to the next through chosenFile_.
 */
#include "ui/message_box.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <utility>

namespace quillon {
Answer MessageBoxes::AskYesNo(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer) {
    log_ << title + ": " + text;
    if (scripted_) {
        Answer a = defaultAnswer;
        if (!answers_.empty()) {
            // A queued No or SaveAs both count as No here; an empty queue gives the default.
            a = answers_.front().answer == Answer::Yes ? Answer::Yes : Answer::No;
            answers_.pop_front();
        }
        // Line breaks become spaces so each played answer stays on one line of standard error.
        std::fprintf(stderr, "quillon: %s [%s]\n", qPrintable(QString(text).replace('\r', ' ').replace('\n', ' ')),
                     a == Answer::Yes ? "yes" : "no");
        return a;
    }
    // The text's carriage return is a line break on screen.
    QMessageBox box(QMessageBox::NoIcon, title, QString(text).replace('\r', '\n'), QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    const Answer a = box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    if (Answered) Answered(a, {});
    return a;
}

void MessageBoxes::ShowMessage(QWidget* parent, const QString& title, const QString& text) {
    log_ << title + ": " + text;
    if (scripted_) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(QString(text).replace('\r', ' ')));
        return;
    }
    // The box shows the text as given; only the played output flattens carriage returns.
    QMessageBox::warning(parent, title, text);
}

SaveChoice MessageBoxes::AskSaveAs(QWidget* parent, const QString& title, const QString& text) {
    log_ << title + ": " + text;
    if (scripted_) {
        SaveChoice c = SaveChoice::Cancel;
        // Cleared first, so a file left from an earlier save-as never reaches the next
        // AskFileToSave.
        chosenFile_.clear();
        if (!answers_.empty()) {
            const Queued q = answers_.front();
            answers_.pop_front();
            c = q.answer == Answer::SaveAs ? SaveChoice::SaveAs : q.answer == Answer::Yes ? SaveChoice::Discard : SaveChoice::Cancel;
            chosenFile_ = q.file;
        }
        const QString said = c == SaveChoice::SaveAs    ? "save as " + chosenFile_
                             : c == SaveChoice::Discard ? QString("close without saving")
                                                        : QString("cancel");
        std::fprintf(stderr, "quillon: %s [%s]\n", qPrintable(QString(text).replace('\n', ' ')), qPrintable(said));
        return c;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* saveAs = box.addButton(QString::fromUtf8("Save as\u2026"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton("Close without saving", QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    // Save as… is told with its file, when the dialog gives one.
    if (box.clickedButton() == saveAs) return SaveChoice::SaveAs;
    // Any other way out, Cancel or Escape, counts as cancel and is told as No.
    const bool lose = box.clickedButton() == discard;
    if (Answered) Answered(lose ? Answer::Yes : Answer::No, {});
    return lose ? SaveChoice::Discard : SaveChoice::Cancel;
}

QString MessageBoxes::AskFileToSave(QWidget* parent, const QString& suggested) {
    log_ << QString::fromUtf8("Save as\u2026: ") + suggested;
    // Takes the file and empties chosenFile_, so a second call without a new save-as answer gets
    // an empty name, as a cancelled dialog would.
    if (scripted_) return std::exchange(chosenFile_, QString());
    const QString file = QFileDialog::getSaveFileName(parent, QString::fromUtf8("Save as\u2026"), suggested,
                                                      "Pictures (*.png *.jpg *.jpeg *.bmp *.webp *.tif *.tiff);;All files (*)");
    // A cancelled dialog leaves the canvas open, as a "no" would.
    if (Answered) Answered(file.isEmpty() ? Answer::No : Answer::SaveAs, file);
    return file;
}

}  // namespace quillon
