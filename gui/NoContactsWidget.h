#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The page the contacts tab shows when it has nothing to list. What it says
// depends on whether a search is running, whether the user keeps a local
// address book (then '+' adds a contact) and whether the Skype for Business
// client is connected (its contacts are the only ones otherwise).
//
// Threads: GUI thread only.
class NoContactsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NoContactsWidget(QWidget *parent = nullptr);

    void setLocalContactsEnabled(bool enabled);
    bool isLyncReady() const { return m_lyncReady; }
    QString mainText() const;
    QString secondaryText() const;

public slots:
    void lyncReady(bool ready);
    void searchTextChanged(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();

    bool m_lyncReady = false;
    bool m_searchActive = false;
    bool m_localContacts = false;
    QToolButton *m_image;
    QLabel *m_mainLabel;
    QLabel *m_secondaryLabel;
};
