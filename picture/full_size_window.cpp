#include "picture/full_size_window.h"

#include "picture/stretch.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The pixels of `picture` within `rect`, shared, not copied.
QImage Part(const QImage& picture, const QRect& rect) {
    const int bytesPerPixel = picture.depth() / 8;
    QImage part(picture.constBits() + qsizetype(rect.y()) * picture.bytesPerLine() + rect.x() * bytesPerPixel,
                rect.width(), rect.height(), picture.bytesPerLine(), picture.format());
    if (picture.format() == QImage::Format_Indexed8) part.setColorTable(picture.colorTable());
    return part;
}

}  // namespace
#include <cmath>

namespace {
constexpr double kMaxZoom = 16;
constexpr double kZoomStep = 1.25;
}  // namespace

FullSizeWindow::FullSizeWindow(QWidget* owner) : QAbstractScrollArea(owner) {
    setWindowFlag(Qt::Window, true);
    setAccessibleName("Full size picture");
    viewport()->setAccessibleName("Picture at full size");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    viewport()->setCursor(Qt::OpenHandCursor);
}

double FullSizeWindow::Ratio() const {
    return viewport()->devicePixelRatioF();
}

void FullSizeWindow::SetPicture(const QImage& picture, const QString& title) {
    picture_ = picture;
    title_ = title;
    if (!sized_ && !picture.isNull()) {
        sized_ = true;
        // Opens at the picture's size where the screen has room for it, else as large as the
        // screen allows, at 100 % either way.
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QSize room = screen ? screen->availableSize() * 9 / 10 : QSize(1024, 768);
        const QSize logical = (QSizeF(picture.size()) / devicePixelRatioF()).toSize();
        resize(logical.boundedTo(room).expandedTo(QSize(160, 120)));
    }
    if (fit_) zoom_ = FitZoom();
    UpdateScrollBars();
    UpdateTitle();
    viewport()->update();
}

double FullSizeWindow::FitZoom() const {
    if (picture_.isNull()) return 1;
    const QSizeF room = QSizeF(viewport()->size()) * Ratio();
    return std::min(room.width() / picture_.width(), room.height() / picture_.height());
}

void FullSizeWindow::ZoomToFit() {
    fit_ = true;
    zoom_ = FitZoom();
    UpdateScrollBars();
    UpdateTitle();
    viewport()->update();
}

void FullSizeWindow::SetZoom(double zoom, QPointF anchor) {
    const double minimum = std::min(1.0, FitZoom());
    zoom = std::clamp(zoom, minimum, kMaxZoom);
    // Exactly 1 when a step passes near it, so that 100 % is reached again by steps.
    if (std::abs(zoom - 1) < 0.01) zoom = 1;
    const double ratio = Ratio();
    const QPointF device = anchor * ratio;
    const QPointF at((horizontalScrollBar()->value() + device.x()) / zoom_,
                     (verticalScrollBar()->value() + device.y()) / zoom_);
    fit_ = false;
    zoom_ = zoom;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(qRound(at.x() * zoom_ - device.x()));
    verticalScrollBar()->setValue(qRound(at.y() * zoom_ - device.y()));
    UpdateTitle();
    viewport()->update();
}

void FullSizeWindow::UpdateScrollBars() {
    const double ratio = Ratio();
    const QSize content(qRound(picture_.width() * zoom_), qRound(picture_.height() * zoom_));
    const QSize room = (QSizeF(viewport()->size()) * ratio).toSize();
    // The scroll bars count device pixels.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setSingleStep(qRound(40 * ratio));
    verticalScrollBar()->setSingleStep(qRound(40 * ratio));
}

void FullSizeWindow::UpdateTitle() {
    setWindowTitle(QStringLiteral("%1 (%2 x %3, %4 %)")
                       .arg(title_)
                       .arg(picture_.width())
                       .arg(picture_.height())
                       .arg(qRound(zoom_ * 100)));
}

void FullSizeWindow::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const double ratio = Ratio();
    // Everything below is in the viewport's device pixels: the picture's pixels are placed on
    // whole device pixels, not on logical points that a fractional scale would round.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QRect room(QPoint(), (QSizeF(viewport()->size()) * ratio).toSize() + QSize(1, 1));
    const QSize content(qRound(picture_.width() * zoom_), qRound(picture_.height() * zoom_));
    // A picture smaller than the window sits in its middle.
    const QPoint origin(
        content.width() < room.width() ? (room.width() - content.width()) / 2 : -horizontalScrollBar()->value(),
        content.height() < room.height() ? (room.height() - content.height()) / 2 : -verticalScrollBar()->value());
    const QRect placed(origin, content);
    const QRect shown = placed & room;
    // What is drawn is scaled and converted to the screen's format by the picture area's own
    // scaler, and then only copied: Qt converts and scales large images on threads of its own,
    // and the program runs on one. The source pixels under the window are taken whole, each
    // drawn zoom_ times as large.
    if (!shown.isEmpty() && !picture_.isNull()) {
        const QRect source =
            QRectF(QPointF(shown.topLeft() - origin) / zoom_, QSizeF(shown.size()) / zoom_).toAlignedRect() &
            picture_.rect();
        const QRect target(origin + QPoint(qRound(source.x() * zoom_), qRound(source.y() * zoom_)),
                           QSize(qRound(source.width() * zoom_), qRound(source.height() * zoom_)));
        painter.setClipRect(shown);
        painter.drawImage(target.topLeft(), StretchPicture(Part(picture_, source), target.size()));
        painter.setClipping(false);
    }
    const QBrush background(QColor(64, 64, 64));
    for (const QRect& r : QRegion(room) - shown) painter.fillRect(r, background);
}

void FullSizeWindow::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (fit_) zoom_ = FitZoom();
    UpdateScrollBars();
    UpdateTitle();
}

void FullSizeWindow::scrollContentsBy(int, int) {
    viewport()->update();
}

void FullSizeWindow::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) SetZoom(zoom_ * std::pow(kZoomStep, notches), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void FullSizeWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_0:
        ZoomToFit();
        return;
    case Qt::Key_1:
        SetZoom(1);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        SetZoom(zoom_ * kZoomStep);
        return;
    case Qt::Key_Minus:
        SetZoom(zoom_ / kZoomStep);
        return;
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Home:
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// The picture is dragged with the mouse as a hand moves paper.
void FullSizeWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragFrom_ = event->position().toPoint();
    QAbstractScrollArea::mousePressEvent(event);
}

void FullSizeWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        const QPoint now = event->position().toPoint();
        const QPoint moved = (QPointF(now - dragFrom_) * Ratio()).toPoint();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
        dragFrom_ = now;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool FullSizeWindow::event(QEvent* event) {
    // Moved to a screen of another scale, the same picture pixels take other device pixels.
    if (event->type() == QEvent::ScreenChangeInternal) {
        if (fit_) zoom_ = FitZoom();
        UpdateScrollBars();
    }
    return QAbstractScrollArea::event(event);
}
