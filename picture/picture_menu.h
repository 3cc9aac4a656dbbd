// What a person does next with the picture the area shows: keep it as the camera sent it
// (Save picture as…), copy it, drag it out, or look at it at its own pixels (Full size). A menu
// on the picture (the right button, the menu key, Shift+F10 anywhere in the window) offers them
// while the area holds a picture that decoded whole; a double-click opens the full size.
#pragma once

#include "picture/full_size_window.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class QMenu;
class QMimeData;
class QTemporaryDir;
class TImage;
class TJPEGImage;

class PictureMenu : public QObject {
public:
    /// Serves `image`, a picture area of `window`.
    PictureMenu(TImage* image, QWidget* window);
    ~PictureMenu() override;

    /// Where and when the picture about to be shown came from: the address as typed.
    void SetSource(const std::string& address, const QDateTime& fetched);
    /// The name proposed for the picture shown: camview-<address>-<yyyymmdd-hhmmss>.jpg.
    QString ProposedName() const;

    /// The menu's captions, as the items show them.
    static const QString kSaveCaption;
    static const QString kCopyCaption;
    static const QString kFullSizeCaption;

    /// Opens the menu at `where` (global coordinates) and returns when it has closed; opened
    /// from the keyboard, with its first item chosen.
    void Popup(const QPoint& where, bool fromKeyboard = false);
    /// The picture shown, when it decoded whole; else null (the menu's items are then off).
    TJPEGImage* Shown() const;

    /// The menu's items. Each raises nothing: what fails is shown by the error reporter.
    void SavePictureAs();
    void CopyPicture();
    void ShowFullSize();
    /// The full-size window while it is open; null otherwise.
    FullSizeWindow* FullSize() const { return fullSize_.data(); }
    /// What a copy or a drag offers: the picture decoded (image/png and the other image types
    /// on request), the camera's own bytes as image/jpeg, and with `file`, that file's URL.
    QMimeData* MakeMimeData(const QString& file) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartDrag();
    void PictureChanged();
    void PictureDecoded();

    TImage* image_;
    QWidget* window_;
    std::string pendingAddress_;
    QDateTime pendingFetched_;
    std::string address_;
    QDateTime fetched_;
    QPointer<FullSizeWindow> fullSize_;
    QPoint pressedAt_;
    bool pressed_ = false;
    std::unique_ptr<QTemporaryDir> dragFolder_;
};
