#include "picture/picture_menu.h"

#include "picture/jpeg_image.h"
#include "picture/picture_file.h"
#include "picture/save_dialog.h"
#include "platform/window/commands.h"
#include "platform/window/image.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

const QString PictureMenu::kSaveCaption = QStringLiteral("Save picture as…");
const QString PictureMenu::kCopyCaption = QStringLiteral("Copy picture");
const QString PictureMenu::kFullSizeCaption = QStringLiteral("Full size");

PictureMenu::PictureMenu(TImage* image, QWidget* window) : image_(image), window_(window) {
    QWidget* area = image_->Widget();
    area->installEventFilter(this);
    area->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The menu key and Shift+F10 open the picture's menu wherever the focus is in the window:
    // the picture area itself takes no focus, so that Tab goes through the fields as before.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, window_);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            QWidget* area = image_->Widget();
            Popup(area->mapToGlobal(area->rect().center()), true);
        });
    }
    // The full-size window follows the picture: the picture area's own handler first (it
    // repaints and posts the decode), then ours.
    TPicture* picture = image_->Picture();
    picture->OnChange = [previous = picture->OnChange, this] {
        if (previous) previous();
        PictureChanged();
    };
}

PictureMenu::~PictureMenu() {
    delete fullSize_.data();
}

void PictureMenu::SetSource(const std::string& address, const QDateTime& fetched) {
    pendingAddress_ = address;
    pendingFetched_ = fetched;
}

QString PictureMenu::ProposedName() const {
    return ProposedPictureName(address_, fetched_.isValid() ? fetched_ : QDateTime::currentDateTime());
}

TJPEGImage* PictureMenu::Shown() const {
    auto* jpeg = dynamic_cast<TJPEGImage*>(image_->Picture()->Graphic());
    return jpeg && jpeg->DecodedWhole() ? jpeg : nullptr;
}

void PictureMenu::Popup(const QPoint& where, bool fromKeyboard) {
    if (CommandRunning()) return;
    QMenu menu(window_);
    menu.setAccessibleName("Picture menu");
    const bool shown = Shown() != nullptr;
    QAction* save = menu.addAction(kSaveCaption, this, [this] { SavePictureAs(); });
    QAction* copy = menu.addAction(kCopyCaption, this, [this] { CopyPicture(); });
    QAction* full = menu.addAction(kFullSizeCaption, this, [this] { ShowFullSize(); });
    for (QAction* action : {save, copy, full}) action->setEnabled(shown);
    // Opened from the keyboard, the first item is chosen, as desktop menus do.
    if (fromKeyboard && shown) menu.setActiveAction(save);
    menu.exec(where);
}

void PictureMenu::SavePictureAs() {
    GuardedCall([this] {
        TJPEGImage* jpeg = Shown();
        if (!jpeg) return;
        // The bytes are held while the dialog is open: a new picture meanwhile does not change
        // what is saved.
        const std::span<const std::uint8_t> view = jpeg->CompressedBytes();
        const QByteArray bytes(reinterpret_cast<const char*>(view.data()), qsizetype(view.size()));
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        // It asks before replacing a file that exists.
        const QString path = AskSaveFileName(window_, QDir(folder).filePath(ProposedName()));
        if (path.isEmpty()) return;
        SavePictureFile(path, {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    });
}

QMimeData* PictureMenu::MakeMimeData(const QString& file) const {
    auto* data = new QMimeData;
    TJPEGImage* jpeg = Shown();
    if (!jpeg) return data;
    // The decoded picture is shared with the area's bitmap, not copied; Qt encodes it in the
    // type a program asks for when it asks.
    data->setImageData(jpeg->DecodedPicture());
    const std::span<const std::uint8_t> bytes = jpeg->CompressedBytes();
    data->setData("image/jpeg", QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    if (!file.isEmpty()) data->setUrls({QUrl::fromLocalFile(file)});
    return data;
}

void PictureMenu::CopyPicture() {
    GuardedCall([this] {
        if (!Shown()) return;
        QApplication::clipboard()->setMimeData(MakeMimeData(QString()));
    });
}

void PictureMenu::ShowFullSize() {
    GuardedCall([this] {
        TJPEGImage* jpeg = Shown();
        if (!jpeg) return;
        if (!fullSize_) {
            fullSize_ = new FullSizeWindow(window_);
            fullSize_->setAttribute(Qt::WA_DeleteOnClose, true);
        }
        fullSize_->SetPicture(jpeg->DecodedPicture(), ProposedName());
        fullSize_->show();
        fullSize_->raise();
        fullSize_->activateWindow();
    });
}

void PictureMenu::StartDrag() {
    GuardedCall([this] {
        if (!Shown()) return;
        // A file manager takes a file: the picture is written under the proposed name in a
        // folder of its own, which stays until the next drag or the end of the program, as
        // the program taking it may copy it after the drop.
        dragFolder_ = std::make_unique<QTemporaryDir>(
            QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath("camview-drag-XXXXXX"));
        QString file;
        if (dragFolder_->isValid()) {
            file = dragFolder_->filePath(ProposedName());
            SavePictureFile(file, Shown()->CompressedBytes());
        }
        auto* drag = new QDrag(image_->Widget());
        drag->setMimeData(MakeMimeData(file));
        const QImage thumbnail = image_->Widget()->grab().toImage().scaled(160, 120, Qt::KeepAspectRatio);
        drag->setPixmap(QPixmap::fromImage(thumbnail));
        drag->exec(Qt::CopyAction);
    });
}

void PictureMenu::PictureChanged() {
    fetched_ = pendingFetched_.isValid() ? pendingFetched_ : QDateTime::currentDateTime();
    address_ = pendingAddress_;
    pendingFetched_ = QDateTime();
    if (!fullSize_) return;
    // The old picture is let go now, before the new one decodes, so that two large bitmaps
    // are never held at once; the window shows the new one once the area has decoded it.
    fullSize_->SetPicture(QImage(), fullSize_->windowTitle());
    QMetaObject::invokeMethod(
        this, [this] { PictureDecoded(); }, Qt::QueuedConnection);
}

void PictureMenu::PictureDecoded() {
    if (!fullSize_) return;
    // Connect shows its picture before it ends: the window follows once it has, as a window
    // closed during a command would give the command up.
    if (CommandHost* host = CommandHost::Current(); host && CommandRunning()) {
        host->PostAfterCommand([menu = QPointer<PictureMenu>(this)] {
            if (menu) menu->PictureDecoded();
        });
        return;
    }
    if (TJPEGImage* jpeg = Shown()) fullSize_->SetPicture(jpeg->DecodedPicture(), ProposedName());
    else fullSize_->close();
}

bool PictureMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != image_->Widget()) return false;
    switch (event->type()) {
    case QEvent::ContextMenu:
        Popup(static_cast<QContextMenuEvent*>(event)->globalPos(),
              static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard);
        return true;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && Shown()) ShowFullSize();
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        return false;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressed_ = false;
            StartDrag();
        }
        return false;
    }
    default:
        return false;
    }
}
