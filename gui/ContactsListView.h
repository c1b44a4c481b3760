#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QListView>

class ContactListDelegate;

// The list view of every contact list and of the call history. The look of
// its rows is a set of properties that the style sheets set and that go
// straight to its ContactListDelegate.
//
// Threads: GUI thread only.
class ContactsListView : public QListView
{
    Q_OBJECT
    Q_PROPERTY(QImage placeholderImage READ placeholderImage WRITE setPlaceholderImage)
    Q_PROPERTY(QFont nameTextFont READ nameTextFont WRITE setNameTextFont)
    Q_PROPERTY(QFont extensionTextFont READ extensionTextFont WRITE setExtensionTextFont)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor extensionTextColor READ extensionTextColor WRITE setExtensionTextColor)
    Q_PROPERTY(QColor highlightedTextColor READ highlightedTextColor WRITE setHighlightedTextColor)
    Q_PROPERTY(QColor windowColor READ windowColor WRITE setWindowColor)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor)
    Q_PROPERTY(QColor separatorColor READ separatorColor WRITE setSeparatorColor)
    Q_PROPERTY(int leftPadding READ leftPadding WRITE setLeftPadding)
    Q_PROPERTY(int rightPadding READ rightPadding WRITE setRightPadding)
    Q_PROPERTY(int topBottomPadding READ topBottomPadding WRITE setTopBottomPadding)
    Q_PROPERTY(int nameRightPadding READ nameRightPadding WRITE setNameRightPadding)
    Q_PROPERTY(int imageTopPadding READ imageTopPadding WRITE setImageTopPadding)
    Q_PROPERTY(int imageRightPadding READ imageRightPadding WRITE setImageRightPadding)
    Q_PROPERTY(QString imageLocation READ imageLocation WRITE setImageLocation)

public:
    explicit ContactsListView(QWidget *parent = nullptr);

    ContactListDelegate *contactListDelegate() const;

    QImage placeholderImage() const;
    void setPlaceholderImage(const QImage &image);
    QFont nameTextFont() const;
    // Also sets the view's minimum width to 24 widths of "m" in that font.
    void setNameTextFont(const QFont &font);
    QFont extensionTextFont() const;
    void setExtensionTextFont(const QFont &font);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    QColor extensionTextColor() const;
    void setExtensionTextColor(const QColor &color);
    QColor highlightedTextColor() const;
    void setHighlightedTextColor(const QColor &color);
    QColor windowColor() const;
    void setWindowColor(const QColor &color);
    QColor highlightColor() const;
    void setHighlightColor(const QColor &color);
    QColor separatorColor() const;
    void setSeparatorColor(const QColor &color);
    int leftPadding() const;
    void setLeftPadding(int padding);
    int rightPadding() const;
    void setRightPadding(int padding);
    int topBottomPadding() const;
    void setTopBottomPadding(int padding);
    int nameRightPadding() const;
    void setNameRightPadding(int padding);
    int imageTopPadding() const;
    void setImageTopPadding(int padding);
    int imageRightPadding() const;
    void setImageRightPadding(int padding);
    QString imageLocation() const;
    void setImageLocation(const QString &location);

    // The text marked in the names; blank text marks nothing. Clears the
    // selection and scrolls to the top.
    void setSearchText(const QString &text);
    void setScrollStep(int step);
    // Whether the last mouse press was made with the right button.
    bool rightButtonPressed() const { return m_rightButtonPressed; }

    QSize sizeHint() const override;

protected:
    void updateGeometries() override;
    QStyleOptionViewItem viewOptions() const override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int m_scrollStep = 10;
    bool m_rightButtonPressed = false;
    bool m_trackRightButton = true;
    ContactListDelegate *m_delegate;
    int m_minimumWidth = -1;
};
