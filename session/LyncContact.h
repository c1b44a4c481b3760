#pragma once

#include <QByteArray>
#include <QString>

// The program's copy of one contact of the Lync client. A record with an empty
// phone number counts as not found.
class LyncContact
{
public:
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    const QString &getExtraText1() const { return m_extraText1; }
    void setExtraText1(const QString &text) { m_extraText1 = text; }
    const QString &getExtraText2() const { return m_extraText2; }
    void setExtraText2(const QString &text) { m_extraText2 = text; }
    const QString &getDisplayName() const { return m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }
    const QByteArray &getPhoto() const { return m_photo; }
    void setPhoto(const QByteArray &photo) { m_photo = photo; }
    const QString &getPhoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString &number) { m_phoneNumber = number; }

private:
    int m_id = 0;
    QString m_extraText1;
    QString m_extraText2;
    QString m_displayName;
    QByteArray m_photo;
    QString m_phoneNumber;
};
