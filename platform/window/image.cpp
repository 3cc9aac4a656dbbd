#include "platform/window/image.h"

#include "platform/exception.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <exception>

// The widget that paints the picture. Errors raised while drawing cannot be shown from inside a
// paint (a modal box would paint again), so the application shows them once the paint is over.
// It paints every pixel of its own, the background where the picture is not: filling the
// window's background first and then covering it with the picture would write the area twice.
class TImage::Area : public QWidget {
public:
    explicit Area(TImage* owner) : owner_(owner) { setAttribute(Qt::WA_OpaquePaintEvent, true); }
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!owner_) return;
        QPainter painter(this);
        try {
            owner_->Paint(painter, palette().brush(backgroundRole()));
        } catch (...) {
            if (ErrorReporter* reporter = ErrorReporter::Current()) reporter->PostException(std::current_exception());
        }
    }

private:
    TImage* owner_;
};

QRect DeviceRect(const QPoint& place, qreal ratio, const QRect& rect) {
    const QRectF placed(rect.translated(place));
    const QTransform scale = QTransform::fromScale(ratio, ratio);
    return QRect(scale.map(placed.topLeft()).toPoint(), scale.map(placed.bottomRight()).toPoint() - QPoint(1, 1));
}

QRect DeviceRect(const QPainter& painter, const QRect& rect) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QTransform& toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !qFuzzyCompare(toDevice.m11(), ratio) ||
        !qFuzzyCompare(toDevice.m22(), ratio)) {
        // Drawn through a transform of its own: its corners wherever that puts them.
        const QRectF corners(rect);
        return QRect(toDevice.map(corners.topLeft()).toPoint(),
                     toDevice.map(corners.bottomRight()).toPoint() - QPoint(1, 1));
    }
    // Qt places a widget at whole logical pixels in its window and scales the corners of that
    // rectangle: scaling the widget's own corners and adding its scaled place can round the
    // other way where an edge falls on half a pixel.
    return DeviceRect(QPoint(qRound(toDevice.dx() / ratio), qRound(toDevice.dy() / ratio)), ratio, rect);
}

void DrawAtDevicePixels(QPainter& painter, const QRect& device, QImage& image) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QTransform& toDevice = painter.deviceTransform();
    // Tagged with the device's ratio, the image covers its own size in device pixels; placed at
    // the logical point the painter takes to `device`'s corner, it covers `device`.
    if (image.devicePixelRatio() != ratio) image.setDevicePixelRatio(ratio);
    painter.drawImage(toDevice.inverted().map(QPointF(device.topLeft())), image);
}

void TPicture::Assign(const TGraphic* graphic) {
    graphic_ = graphic ? graphic->Clone() : nullptr;
    if (OnChange) OnChange();
}

TImage::TImage(TComponent* owner) : TControl(owner, new Area(this)) {
    Widget()->setAccessibleName("Picture");  // what screen readers call the area
    picture_.OnChange = [this] {
        Repaint();
        // Posted ahead of the paint, which is posted at a lower priority; dropped with the area.
        QMetaObject::invokeMethod(
            Widget(), [this] { DecodeBeforePaint(); }, Qt::QueuedConnection);
    };
}

void TImage::DecodeBeforePaint() {
    TGraphic* graphic = picture_.Graphic();
    if (!graphic || graphic->Decoded()) return;
    const QRect dest = Destination(*graphic);
    const qreal ratio = Widget()->devicePixelRatioF();
    const QSize device = DeviceRect(Widget()->mapTo(Widget()->window(), QPoint()), ratio, dest).size();
    if (!CommandRunning()) {
        RunCommand([graphic, device, ratio] { graphic->Prepare(device, ratio); });
    } else {
        // The command that gave the picture handles the events waiting at its end (Connect
        // does, with its button still disabled): the decode is part of it. Its error is shown
        // once the command has ended, as a paint's would be.
        try {
            graphic->Prepare(device, ratio);
        } catch (const EAbort&) {
            // Given up: the window is closing.
        } catch (...) {
            if (ErrorReporter* reporter = ErrorReporter::Current()) reporter->PostException(std::current_exception());
        }
    }
    Repaint();
}

void TImage::Repaint() {
    QWidget* area = Widget();
    area->update();
    // Qt paints a widget with each edge scaled and rounded, but sends what it painted to the
    // screen as the widget's place and size, scaled and rounded apart: at a fractional ratio
    // that can leave out the area's first or last device row or column, which an X server then
    // keeps from before. A repaint of the parent a margin around the area (which alone would
    // not repaint the opaque area) widens what is sent to cover it.
    if (QWidget* parent = area->parentWidget()) {
        const int margin = 2;  // enough for any ratio above 1/2
        parent->update(area->geometry().adjusted(-margin, -margin, margin, margin));
    }
}

TImage::~TImage() {
    if (auto* area = static_cast<Area*>(Widget())) area->Detach();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    Repaint();
}

QRect TImage::Destination(const TGraphic& graphic) const {
    return stretch_ ? QRect(0, 0, Width(), Height()) : QRect(0, 0, graphic.Width(), graphic.Height());
}

void TImage::Paint(QPainter& painter, const QBrush& background) {
    const QRect area(0, 0, Width(), Height());
    TGraphic* graphic = picture_.Graphic();
    QRect painted;
    std::exception_ptr failure;
    // A repaint during a command (one of its waits serving the window) draws only what needs no
    // decoding: a decode there would run the loop inside the paint. The picture's decode comes
    // once the command has ended.
    if (graphic && !(CommandRunning() && !graphic->Decoded())) {
        const QRect dest = Destination(*graphic);
        try {
            graphic->Draw(painter, dest);
        } catch (...) {
            failure = std::current_exception();
        }
        if (graphic->Painted()) painted = dest;
    }
    // Whatever the picture left (none, or a failed one, included) shows the background; in the
    // usual case the picture covers the area.
    if (!painted.contains(area))
        for (const QRect& r : QRegion(area) - painted) painter.fillRect(r, background);
    if (failure) std::rethrow_exception(failure);
}

bool TImage::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) {
    if (name == "Stretch") SetStretch(value.AsBool());
    else return TControl::SetLayoutProperty(name, value, root);
    return true;
}
