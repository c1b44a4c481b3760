/*
 * Turns a search text into a regular expression and colours its matches in each text block. The
 * setters just store their values, so they have to be called before the document is highlighted
 * for the new values to show.
 */
#include "SearchHighlighter.h"

#include <QTextCharFormat>

SearchHighlighter::SearchHighlighter(QTextDocument *parent)
    : QSyntaxHighlighter(parent)
{ }

void SearchHighlighter::setSearchText(const QString &text)
{
    m_searchText = text;
    m_expression = searchExpression(text);
}

void SearchHighlighter::setTextColor(const QColor &color)
{
    m_textColor = color;
}

QRegularExpression SearchHighlighter::searchExpression(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QRegularExpression();
    // Every character but the two wildcards stands for itself: no text of the
    // user's can change what the expression does.
    QString pattern;
    QString literal;
    // Literal runs are collected and escaped as a whole whenever a wildcard or the end comes:
    // "a.b*c" becomes "a\.b.*c", where the dot typed by the user matches a dot only.
    for (const QChar c : text) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        pattern += QRegularExpression::escape(literal);
        literal.clear();
        pattern += c == QLatin1Char('*') ? QLatin1String(".*") : QLatin1String(".");
    }
    pattern += QRegularExpression::escape(literal);
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

void SearchHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat plain;
    plain.setForeground(m_textColor);
    // The whole block gets the text colour first, so the marks set later replace it only where
    // something matches.
    setFormat(0, text.size(), plain);
    if (m_searchText.trimmed().isEmpty() || !m_expression.isValid())
        return;
    QTextCharFormat marked = plain;
    marked.setBackground(QColor(245, 237, 37));
    QRegularExpressionMatchIterator matches = m_expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A text such as "*" also yields empty matches, which have nothing to colour.
        if (match.capturedLength() > 0)
            setFormat(match.capturedStart(), match.capturedLength(), marked);
    }
}
