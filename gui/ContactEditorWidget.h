#pragma once

#include <QDialog>

class AddressBookModel;
class CLContact;
class ContactEditorWidgetPrivate;

// The "Add contact" / "Edit contact" dialog of the local address book: first
// name, last name, one phone number and a picture. The number must be
// dialable before the contact can be saved; an existing contact can only be
// saved once the user changed something. Saving goes through the address
// book model; the dialog closes on success and stays open on failure.
//
// Threads: GUI thread only.
class ContactEditorWidget : public QDialog
{
    Q_OBJECT

public:
    // Files larger than this are refused as pictures.
    static constexpr qint64 MaxPictureBytes = 5 * 1024 * 1024;

    explicit ContactEditorWidget(AddressBookModel *model, QWidget *parent = nullptr);
    ~ContactEditorWidget() override;

    // Fills the dialog from contact; an empty id makes it an "Add contact" dialog.
    void setContact(const CLContact &contact);
    CLContact contact() const;
    // Steps of choosing a picture after the file dialog: checks the size,
    // reads, crops and shows it. False (with a message box) when refused.
    bool loadPicture(const QString &path);

public slots:
    void avatarClicked();
    void textFieldChanged(const QString &text);
    void numberFieldChanged(const QString &number);
    void saveButtonClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    ContactEditorWidgetPrivate *d;
};
