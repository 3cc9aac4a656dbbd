/*
 * Asks for a save path in a modal dialog with one editable field, prefilled with the proposed
 * path. accept turns the typed text into an absolute path: a relative name is taken within the
 * proposed folder, and a leading "~/" within the home folder. It rejects folders and asks before
 * replacing a file that exists. It stores the path and closes only once all of those pass.
 * AskSaveFileName runs the dialog and returns that path, or an empty string when it is cancelled.
 */
#include "picture/save_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class SaveDialog : public QDialog {
public:
    SaveDialog(QWidget* parent, const QString& proposed)
        : QDialog(parent), folder_(QFileInfo(proposed).absolutePath()) {
        setObjectName("saveDialog");
        setWindowTitle("Save picture as");
        setAccessibleName("Save picture as");
        auto* label = new QLabel("Save the picture as:", this);
        name_ = new QLineEdit(proposed, this);
        name_->setObjectName("fileNameEdit");
        name_->setAccessibleName("File name");
        // Wide enough to show the whole proposed path, with 40 pixels to spare.
        name_->setMinimumWidth(name_->fontMetrics().horizontalAdvance(proposed) + 40);
        label->setBuddy(name_);
        // The name itself selected, so that typing replaces it and keeps the folder.
        const qsizetype slash = proposed.lastIndexOf('/') + 1;
        const qsizetype dot = proposed.lastIndexOf('.');
        // For "/home/u/camview-x.jpg", this selects "camview-x". With no dot after the last slash,
        // it selects to the end of the text.
        name_->setSelection(int(slash), int((dot > slash ? dot : proposed.size()) - slash));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(name_);
        layout->addWidget(buttons);
    }

    QString Path() const { return path_; }

    void accept() override {
        QString typed = name_->text();
        if (typed.startsWith("~/")) typed = QDir::home().filePath(typed.mid(2));
        // An empty field leaves the dialog open without a message.
        if (typed.isEmpty()) return;
        // An absolute typed path, including one expanded from "~/", overrides folder_.
        const QFileInfo file(QDir(folder_), typed);
        if (file.isDir()) {
            QMessageBox::warning(this, "Save picture as", file.absoluteFilePath() + " is a folder: add a file name.");
            return;
        }
        // Declining the replace leaves the dialog open, so another name can be typed.
        if (file.exists() &&
            QMessageBox::question(this, "Save picture as", file.absoluteFilePath() + " already exists. Replace it?") !=
                QMessageBox::Yes)
            return;
        // path_ is set only here, so a cancelled dialog gives an empty path.
        path_ = file.absoluteFilePath();
        QDialog::accept();
    }

private:
    const QString folder_;
    QLineEdit* name_ = nullptr;
    QString path_;
};

}  // namespace

QString AskSaveFileName(QWidget* parent, const QString& proposed) {
    SaveDialog dialog(parent, proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.Path() : QString();
}
