#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

// Marks every match of the search text in yellow while a contact name is
// painted. The search text is a pattern of the user's: "*" stands for any run
// of characters (greedy), "?" for one character, everything else matches
// itself, ignoring case.
//
// Threads: GUI thread only.
class SearchHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit SearchHighlighter(QTextDocument *parent);

    void setSearchText(const QString &text);
    void setTextColor(const QColor &color);

    // The expression a search text stands for; invalid for a blank text.
    static QRegularExpression searchExpression(const QString &text);

protected:
    void highlightBlock(const QString &text) override;

private:
    QString m_searchText;
    QColor m_textColor;
    QRegularExpression m_expression;
};
