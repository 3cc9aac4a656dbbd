// A window that takes one drop and prints what it got: each type offered, the image/jpeg bytes'
// SHA-256, the file URLs with their files' SHA-256, and the image's size. Built by
// tests/manual/drag-out.sh.
#include <QApplication>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class DropTarget : public QWidget {
protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        const QMimeData* data = event->mimeData();
        std::printf("types: %s\n", qPrintable(data->formats().join(' ')));
        auto sha = [](const QByteArray& bytes) {
            return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        };
        if (data->hasFormat("image/jpeg")) std::printf("image/jpeg: %s\n", sha(data->data("image/jpeg")).c_str());
        for (const QUrl& url : data->urls()) {
            QFile file(url.toLocalFile());
            file.open(QIODevice::ReadOnly);
            std::printf("file: %s %s\n", qPrintable(url.toLocalFile()), sha(file.readAll()).c_str());
        }
        if (data->hasImage()) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            std::printf("image: %dx%d\n", image.width(), image.height());
        }
        std::fflush(stdout);
        event->acceptProposedAction();
        // Quit once the drop has been answered: the drag is still running here.
        QTimer::singleShot(200, qApp, &QApplication::quit);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DropTarget target;
    target.setAcceptDrops(true);
    target.setWindowTitle("drop target");
    target.setGeometry(1300, 100, 400, 400);
    target.show();
    return app.exec();
}
