#pragma once

#include <QWidget>

class CLContact;
class QLineEdit;
class QRegExpValidator;
class QTimer;

// The dialling keypad: a number field above twelve keys. In number mode the
// user composes a number and Enter asks for the call; in tone mode (call
// windows) the field only shows what was sent and every key press is reported
// at once, for DTMF. Holding "0" for half a second enters "+".
//
// A contact dropped on the keypad ("application/x-qb-contact") puts its
// preferred voice number into the field (number mode only).
//
// Threads: GUI thread only.
class NumpadWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxLength = 100;
    static constexpr int PlusDelayMs = 500;

    explicit NumpadWidget(QWidget *parent = nullptr);

    void setToneMode(bool toneMode);
    bool toneMode() const { return m_toneMode; }

    // The field's text cleaned up; empty when no dialable number is left.
    QString number() const;
    void clear();

    // Trims, keeps digits, '*', '#' and '+', and returns the result when it
    // holds a dialable number, else an empty string.
    static QString cleanNumber(const QString &text);
    // The number a dropped contact is dialled at: its preferred voice number,
    // else its first phone number.
    static QString numberToDial(const CLContact &contact);

signals:
    void dialpadTextChanged(QString text);
    void keyPressed(QString text);
    void makeCall();

public slots:
    void callTextChanged(QString text);
    void buttonClicked(QString text);
    void button0pressed();
    void button0released();
    void insertPlusChar();
    void validateMakeCall();

protected:
    void retranslate();
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QLineEdit *m_numberEdit;
    bool m_toneMode = false;
    QRegExpValidator *m_numberValidator;
    QRegExpValidator *m_toneValidator;
    QTimer *m_plusTimer;
    bool m_plusInserted = false;
};
