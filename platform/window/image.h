// The picture area: TImage shows the graphic held by its TPicture, stretched over the whole
// control when Stretch is on, else at the graphic's own size in the top left corner.
#pragma once

#include "platform/window/controls.h"

#include <QRect>
#include <memory>

class QImage;
class QPainter;

/// A picture that can draw itself. Graphics of the same kind assigned from one another may
/// share their data.
class TGraphic : public TObject {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    /// A new graphic of the same kind showing the same picture.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    /// Draws the picture scaled into `dest`. May raise; what it raises reaches the error reporter.
    virtual void Draw(QPainter& painter, const QRect& dest) = 0;
    /// Whether the last Draw, raising or not, painted the whole of its `dest` (a picture that
    /// could not be decoded or scaled paints nothing). When false, the caller paints the
    /// background over `dest`, so a graphic answering false must not have painted part of it.
    virtual bool Painted() const = 0;
    /// Whether Draw can draw without decoding first (true for a picture that never decodes).
    virtual bool Decoded() const { return true; }
    /// Decodes the picture now, as its first Draw onto `device` device pixels (DeviceRect's
    /// size) of a device of `ratio` would, raising what that Draw would; the Draw that follows
    /// raises nothing more.
    virtual void Prepare(const QSize& /*device*/, qreal /*ratio*/) {}
};

/// The device pixels that `rect` (in the painter's logical coordinates) covers: each edge of
/// the rectangle, placed where the painter's widget sits in its window and scaled by the
/// device's ratio, rounded to the nearest pixel, as Qt snaps a widget's edges when it paints
/// it. At a fractional ratio this can be a pixel more or less than the size times the ratio.
QRect DeviceRect(const QPainter& painter, const QRect& rect);
/// The same for a widget placed at `place` (logical pixels) in its window, on a device of
/// `ratio`, painted without a transform of its own: where a paint will put `rect`.
QRect DeviceRect(const QPoint& place, qreal ratio, const QRect& rect);

/// Draws `image` pixel for pixel at `device` (from DeviceRect), whatever the device's ratio.
void DrawAtDevicePixels(QPainter& painter, const QRect& device, QImage& image);

class TPicture {
public:
    /// Takes a copy of `graphic` (none: the picture becomes blank) and asks for a repaint.
    void Assign(const TGraphic* graphic);
    TGraphic* Graphic() const { return graphic_.get(); }
    std::function<void()> OnChange;

private:
    std::unique_ptr<TGraphic> graphic_;
};

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;

    TPicture* Picture() { return &picture_; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;

private:
    class Area;
    void Paint(QPainter& painter, const QBrush& background);
    /// Where in the area `graphic` is drawn: over all of it when stretched, else at its own size.
    QRect Destination(const TGraphic& graphic) const;
    /// Decodes a new picture before the area paints it, as a command of its own: a decode that
    /// takes long keeps the window answering the desktop, without a paint inside a paint.
    void DecodeBeforePaint();
    /// Asks for a repaint of the whole area that reaches the screen whole.
    void Repaint();

    TPicture picture_;
    bool stretch_ = false;
};
