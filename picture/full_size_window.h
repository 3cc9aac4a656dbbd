// The full-size window: a picture at its own pixels, one picture pixel to one device pixel at
// any screen scale, scrolled with the mouse wheel, the scroll bars and the keyboard, and zoomed
// to fit the window or back to 100 % ('0' and '1'), or in steps (Ctrl+wheel, '+' and '-').
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

class FullSizeWindow : public QAbstractScrollArea {
public:
    /// A window of its own, kept above `owner` by the window manager and closed with it.
    explicit FullSizeWindow(QWidget* owner = nullptr);

    /// Shows `picture` (shared, never copied) at the zoom in use; a null picture lets the last
    /// one go and shows nothing.
    void SetPicture(const QImage& picture, const QString& title);
    const QImage& Picture() const { return picture_; }
    /// Device pixels per picture pixel: 1 at 100 %.
    double Zoom() const { return zoom_; }
    /// Whether the zoom follows the window's size (fit to window) rather than a fixed figure.
    bool Fitting() const { return fit_; }
    void ZoomToFit();
    /// Zooms to `zoom`, keeping the picture's point under `anchor` (viewport coordinates).
    void SetZoom(double zoom, QPointF anchor);
    void SetZoom(double zoom) { SetZoom(zoom, QRectF(viewport()->rect()).center()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

private:
    double Ratio() const;
    double FitZoom() const;
    /// Sets the scroll bars' ranges for the zoom in use (in device pixels).
    void UpdateScrollBars();
    void UpdateTitle();

    QImage picture_;
    QString title_;
    double zoom_ = 1;
    bool fit_ = false;
    bool sized_ = false;  // given its first size
    QPoint dragFrom_;
};
