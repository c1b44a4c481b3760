#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A picture inside a circle, with an optional border, falling back to a
// placeholder picture whose size fixes the widget's size. Reports clicks.
//
// Threads: GUI thread only.
class RoundedImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QPixmap placeholderImage READ placeholderImage WRITE setPlaceholderImage)

public:
    explicit RoundedImage(const QPixmap &placeholder, QWidget *parent = nullptr);

    QPixmap pixmap() const { return m_image; }
    // A null pixmap shows the placeholder again; any other is stretched to it.
    void setPixmap(const QPixmap &pixmap);
    QColor borderColor() const { return m_borderColor; }
    // Used from the next paint on.
    void setBorderColor(const QColor &color);
    QPixmap placeholderImage() const { return m_placeholderImage; }
    void setPlaceholderImage(const QPixmap &placeholder);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A pixmap's size in device-independent pixels.
    static QSize logicalSize(const QPixmap &pixmap);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_borderColor;
    QPixmap m_image;
    QPixmap m_placeholderImage;
};
