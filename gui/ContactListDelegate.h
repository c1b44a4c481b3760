#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QStyledItemDelegate>

// Paints one row of a contact list or of the call history: background and
// separator, a round avatar with an optional source icon, an optional picture
// at the right edge, the secondary text (the number) on the right and the
// name, elided, with the search text marked. Texts are drawn as plain text.
//
// Threads: GUI thread only.
class ContactListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ContactListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The name as it fits in width: a phone number loses its middle, so that its
    // last digits stay; any other text loses its end.
    static QString elidedName(const QString &name, const QFontMetrics &metrics, int width);

    // Draws text in rect, with the matches of the search text marked.
    void drawHighlightedText(
        QPainter *painter, const QString &text, const QRect &rect, const QFont &font, const QColor &color) const;

    int avatarRole() const { return m_avatarRole; }
    void setAvatarRole(int role) { m_avatarRole = role; }
    int iconRole() const { return m_iconRole; }
    void setIconRole(int role) { m_iconRole = role; }
    int textRole() const { return m_textRole; }
    void setTextRole(int role) { m_textRole = role; }
    int secondaryTextRole() const { return m_secondaryTextRole; }
    void setSecondaryTextRole(int role) { m_secondaryTextRole = role; }
    int numberCountRole() const { return m_numberCountRole; }
    void setNumberCountRole(int role) { m_numberCountRole = role; }
    int pixmapRole() const { return m_pixmapRole; }
    void setPixmapRole(int role) { m_pixmapRole = role; }
    QImage placeholderImage() const { return m_placeholderImage; }
    // Also sets the placeholder size to the image's device-independent size.
    void setPlaceholderImage(const QImage &image);
    QSize placeholderSize() const { return m_placeholderSize; }
    void setPlaceholderSize(const QSize &size) { m_placeholderSize = size; }
    QFont nameTextFont() const { return m_nameTextFont; }
    void setNameTextFont(const QFont &font) { m_nameTextFont = font; }
    QFont extensionTextFont() const { return m_extensionTextFont; }
    void setExtensionTextFont(const QFont &font) { m_extensionTextFont = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    QColor extensionTextColor() const { return m_extensionTextColor; }
    void setExtensionTextColor(const QColor &color) { m_extensionTextColor = color; }
    QColor highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor &color) { m_highlightedTextColor = color; }
    QColor windowColor() const { return m_windowColor; }
    void setWindowColor(const QColor &color) { m_windowColor = color; }
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &color) { m_highlightColor = color; }
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor &color) { m_separatorColor = color; }
    int leftPadding() const { return m_leftPadding; }
    void setLeftPadding(int padding) { m_leftPadding = padding; }
    int rightPadding() const { return m_rightPadding; }
    void setRightPadding(int padding) { m_rightPadding = padding; }
    int topBottomPadding() const { return m_topBottomPadding; }
    void setTopBottomPadding(int padding) { m_topBottomPadding = padding; }
    int nameRightPadding() const { return m_nameRightPadding; }
    void setNameRightPadding(int padding) { m_nameRightPadding = padding; }
    int imageTopPadding() const { return m_imageTopPadding; }
    void setImageTopPadding(int padding) { m_imageTopPadding = padding; }
    int imageRightPadding() const { return m_imageRightPadding; }
    void setImageRightPadding(int padding) { m_imageRightPadding = padding; }
    QString imageLocation() const { return m_imageLocation; }
    void setImageLocation(const QString &location) { m_imageLocation = location; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { m_searchText = text; }

private:
    int m_avatarRole = -1;
    int m_iconRole = -1;
    int m_textRole = Qt::DisplayRole;
    int m_secondaryTextRole = -1;
    int m_numberCountRole = -1;
    int m_pixmapRole = -1;
    QImage m_placeholderImage;
    QSize m_placeholderSize;
    QFont m_nameTextFont;
    QFont m_extensionTextFont;
    QColor m_textColor;
    QColor m_extensionTextColor;
    QColor m_highlightedTextColor;
    QColor m_windowColor;
    QColor m_highlightColor;
    QColor m_separatorColor;
    int m_leftPadding = 2;
    int m_rightPadding = 2;
    int m_topBottomPadding = 5;
    int m_nameRightPadding = 15;
    int m_imageTopPadding = 5;
    int m_imageRightPadding = 10;
    QString m_imageLocation;
    QString m_searchText;
};
