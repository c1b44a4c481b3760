/*
 * Runs a modal form that adds or edits one address book entry and hands the result to the model.
 * setContact loads the stored details into the fields, user edits re-evaluate the Save button
 * through canSave, and saveButtonClicked writes changed fields back into the held contact. The
 * validity of that contact's id decides between adding and editing throughout. Calling setText
 * resets a line edit's modified flag and undo history, and the code relies on this to tell user
 * edits from loaded text.
 */
#include "ContactEditorWidget.h"

#include "AddressBookModel.h"
#include "CLContact.h"
#include "CLContactAvatar.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "PhoneNumberResolver.h"
#include "RoundedImage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegExpValidator>
#include <QStandardPaths>
#include <QtDebug>

namespace {

const QString kVoiceCall = QStringLiteral("voiceCall");
constexpr int kNameLength = 24;

// Dividing by a double keeps fractions: 5242880 bytes give 5.0, shown with two decimals.
constexpr double kMaxPictureMiB = ContactEditorWidget::MaxPictureBytes / (1024.0 * 1024.0);

} // namespace

// Holds the dialog's widgets and the contact being edited. The widgets are children of the dialog,
// which deletes them; the pointers here own nothing.
class ContactEditorWidgetPrivate
{
public:
    // Both details start with their type set, so an add dialog can save without any call to
    // setContact.
    explicit ContactEditorWidgetPrivate(ContactEditorWidget *q)
        : avatar(new RoundedImage(QPixmap(QStringLiteral(":/images/v2/Avatars/user_full@2x.png")), q))
        , firstNameLabel(new QLabel(q))
        , firstNameEdit(new QLineEdit(q))
        , lastNameLabel(new QLabel(q))
        , lastNameEdit(new QLineEdit(q))
        , phoneLabel(new QLabel(q))
        , phoneEdit(new QLineEdit(q))
        , saveButton(new QPushButton(q))
        , cancelButton(new QPushButton(q))
        , nameDetail(CLContactName::Type)
        , phoneDetail(CLContactPhoneNumber::Type)
    { }

    // A stored number is taken as it is; only a new or edited one must pass the rule.
    bool numberChecked() const { return !contact.id().isValid() || phoneEdit->isModified(); }

    bool canSave() const
    {
        // Checked first, so that a new picture or name does not enable Save beside an unacceptable
        // number. A stored "030 123" fails the validator because of its space, yet passes here
        // until the user edits it.
        if (numberChecked() && !phoneEdit->hasAcceptableInput())
            return false;
        if (avatarChanged)
            return true;
        // The undo history is empty after setContact, so Save needs a user edit; undoing every
        // edit disables it again.
        if (contact.id().isValid())
            return phoneEdit->isUndoAvailable() || firstNameEdit->isUndoAvailable() || lastNameEdit->isUndoAvailable();
        // For a new contact an acceptable number is enough; both names may be blank.
        return true;
    }

    // Sets labels, title and button texts without touching what was typed, so it can run while the
    // dialog is in use. The title and the save button depend on the contact's id, so setContact
    // calls it after storing the new contact.
    void retranslate(ContactEditorWidget *q)
    {
        avatar->setToolTip(
            ContactEditorWidget::tr("Click to choose picture:\n * Smaller than %L1MiB").arg(kMaxPictureMiB, 0, 'f', 2));
        firstNameLabel->setText(ContactEditorWidget::tr("First name"));
        lastNameLabel->setText(ContactEditorWidget::tr("Last name"));
        phoneLabel->setText(ContactEditorWidget::tr("Phone number"));
        phoneEdit->setPlaceholderText(ContactEditorWidget::tr("E.g.: +123456789"));
        const bool editing = contact.id().isValid();
        q->setWindowTitle(editing ? ContactEditorWidget::tr("Edit contact") : ContactEditorWidget::tr("Add contact"));
        saveButton->setText(editing ? ContactEditorWidget::tr("Save") : ContactEditorWidget::tr("Add"));
        cancelButton->setText(ContactEditorWidget::tr("Cancel"));
    }

    // Becomes null if the model is deleted while the dialog is open; saving then fails instead of
    // using a dangling pointer.
    QPointer<AddressBookModel> model;
    RoundedImage *avatar;
    QLabel *firstNameLabel;
    QLineEdit *firstNameEdit;
    QLabel *lastNameLabel;
    QLineEdit *lastNameEdit;
    QLabel *phoneLabel;
    QLineEdit *phoneEdit;
    QPushButton *saveButton;
    QPushButton *cancelButton;
    CLContact contact;
    // Kept from setContact so that saving alters just the edited fields of the stored details.
    CLContactDetail nameDetail;
    CLContactDetail phoneDetail;
    bool avatarChanged = false;
};

ContactEditorWidget::ContactEditorWidget(AddressBookModel *model, QWidget *parent)
    : QDialog(parent,
        Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint)
    , d(new ContactEditorWidgetPrivate(this))
{
    d->model = model;
    setModal(true);
    d->avatar->setCursor(Qt::PointingHandCursor);
    for (QLineEdit *edit : {d->firstNameEdit, d->lastNameEdit, d->phoneEdit})
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    d->firstNameEdit->setMaxLength(kNameLength);
    d->lastNameEdit->setMaxLength(kNameLength);
    // Accepts either 1 to 15 digits, optionally after a plus and a digit from 1 to 9, such as
    // +4930123456, or 2 to 24 digits, plus, hash and star signs, such as *21#. An empty field is
    // not acceptable. The validator limits typing, but setText can still load a stored number that
    // breaks the pattern.
    d->phoneEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^(?:(?:(?:\\+[1-9])?[0-9]{1,15})|[0-9+#*]{2,24})$"), Qt::CaseSensitive), this));
    d->saveButton->setObjectName(QStringLiteral("saveButton"));
    d->saveButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    d->saveButton->setCursor(Qt::PointingHandCursor);
    d->saveButton->setDefault(true);
    d->saveButton->setEnabled(false);
    d->cancelButton->setObjectName(QStringLiteral("cancelButton"));
    d->cancelButton->setProperty("buttonStyle", QStringLiteral("secondary"));
    d->cancelButton->setCursor(Qt::PointingHandCursor);
    d->firstNameEdit->setObjectName(QStringLiteral("firstNameEdit"));
    d->lastNameEdit->setObjectName(QStringLiteral("lastNameEdit"));
    d->phoneEdit->setObjectName(QStringLiteral("phoneNumberEdit"));
    d->avatar->setObjectName(QStringLiteral("avatar"));

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(d->avatar);
    form->setAlignment(d->avatar, Qt::AlignHCenter);
    form->addRow(d->firstNameLabel, d->firstNameEdit);
    form->addRow(d->lastNameLabel, d->lastNameEdit);
    form->addRow(d->phoneLabel, d->phoneEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(d->saveButton);
    buttons->addWidget(d->cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addSpacing(20);
    layout->addLayout(buttons);

    connect(d->avatar, &RoundedImage::clicked, this, &ContactEditorWidget::avatarClicked);
    connect(d->firstNameEdit, &QLineEdit::textChanged, this, &ContactEditorWidget::textFieldChanged);
    connect(d->lastNameEdit, &QLineEdit::textChanged, this, &ContactEditorWidget::textFieldChanged);
    connect(d->phoneEdit, &QLineEdit::textChanged, this, &ContactEditorWidget::numberFieldChanged);
    connect(d->saveButton, &QPushButton::clicked, this, &ContactEditorWidget::saveButtonClicked);
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    d->retranslate(this);
}

ContactEditorWidget::~ContactEditorWidget()
{
    delete d;
}

void ContactEditorWidget::setContact(const CLContact &contact)
{
    // Setting an equal contact again returns early and so keeps whatever the user has typed.
    if (contact.id() == d->contact.id() && contact == d->contact)
        return;
    const QImage image = contact.variantValue(DISPLAY_AVATAR).value<QImage>();
    if (!image.isNull())
        d->avatar->setPixmap(QPixmap::fromImage(image));
    d->nameDetail = contact.detail(QLatin1String(CLContactName::Type));
    // A contact without a name gives an untyped detail; a fresh one takes its place so that saving
    // has a typed detail to fill.
    if (d->nameDetail.typeName().isEmpty())
        d->nameDetail = CLContactDetail(CLContactName::Type);
    // The length limit is for typing: a longer stored name is shown whole.
    const QString first = d->nameDetail.value(NAME_FIRST).trimmed();
    const QString last = d->nameDetail.value(NAME_LAST).trimmed();
    // The limit must be set before setText, which would cut the text. A stored name of 30
    // characters raises the limit to 30; one of 10 puts it back to 24.
    d->firstNameEdit->setMaxLength(qMax(kNameLength, first.length()));
    d->lastNameEdit->setMaxLength(qMax(kNameLength, last.length()));
    d->firstNameEdit->setText(first);
    d->lastNameEdit->setText(last);
    d->phoneDetail = preferredVoiceNumber(contact);
    if (d->phoneDetail.typeName().isEmpty())
        d->phoneDetail = CLContactDetail(CLContactPhoneNumber::Type);
    d->phoneEdit->setText(d->phoneDetail.value(PHONE_NUMBER));
    d->contact = contact;
    d->retranslate(this);
    // Must come last: the setText calls above emit textChanged, whose slots judge by the previous
    // contact and may have enabled Save.
    d->saveButton->setEnabled(false);
}

CLContact ContactEditorWidget::contact() const
{
    return d->contact;
}

void ContactEditorWidget::textFieldChanged(const QString &)
{
    d->saveButton->setEnabled(d->canSave());
}

void ContactEditorWidget::numberFieldChanged(const QString &number)
{
    // A stored number that was not edited skips this test, as it skips the validator in canSave.
    const bool callable = !d->numberChecked()
        || PhoneNumberResolver::containsCallableNumber(PhoneNumberResolver::dialableCharacters(number));
    d->saveButton->setEnabled(callable && d->canSave());
}

void ContactEditorWidget::avatarClicked()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    if (folders.isEmpty()) {
        qWarning("No suitable locations found for pictures");
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Select an image for the contact"), folders.first(), tr("Images (*.jpg *.jpeg *.png)"));
    // Cancelling returns an empty path and leaves the picture as it was. loadPicture reports
    // failures itself, so its result is not used.
    if (!path.isEmpty())
        loadPicture(path);
}

bool ContactEditorWidget::loadPicture(const QString &path)
{
    // The size is checked before decoding. A file of exactly 5242880 bytes passes, one byte more
    // is refused.
    if (QFileInfo(path).size() > MaxPictureBytes) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(),
            tr("Selected image file is too big.\nPlease select a file smaller than %L1MiB")
                .arg(kMaxPictureMiB, 0, 'f', 2),
            QMessageBox::Ok);
        return false;
    }
    QImageReader reader(path);
    // Turns the picture by its stored orientation, such as an EXIF tag; must be set before read.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        QMessageBox::warning(
            this, QGuiApplication::applicationDisplayName(), tr("Failed to load selected file"), QMessageBox::Ok);
        qWarning("Failed to load image: %s", qPrintable(reader.errorString()));
        return false;
    }
    // Sizes are in pixels. A 400x200 picture for a 100x100 placeholder is scaled to 200x100 so
    // that it covers the square, and copy keeps the left 100x100 part.
    const QSize size = d->avatar->placeholderImage().size();
    const QImage cropped
        = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(QRect(QPoint(0, 0), size));
    QPixmap picture = QPixmap::fromImage(cropped);
    // Gives the picture the placeholder's ratio, so that equal pixel sizes also show at equal size
    // on screen.
    picture.setDevicePixelRatio(d->avatar->placeholderImage().devicePixelRatio());
    d->avatar->setPixmap(picture);
    d->avatarChanged = true;
    d->saveButton->setEnabled(d->canSave());
    return true;
}

void ContactEditorWidget::saveButtonClicked()
{
    // Fields the user left alone keep what is stored.
    const bool adding = !d->contact.id().isValid();
    if (adding || d->firstNameEdit->isModified() || d->lastNameEdit->isModified()) {
        if (adding || d->firstNameEdit->isModified())
            d->nameDetail.setValue(NAME_FIRST, d->firstNameEdit->text().trimmed());
        if (adding || d->lastNameEdit->isModified())
            d->nameDetail.setValue(NAME_LAST, d->lastNameEdit->text().trimmed());
        d->contact.saveDetail(&d->nameDetail);
    }
    if (adding || d->phoneEdit->isModified()) {
        d->phoneDetail.setValue(PHONE_NUMBER, d->phoneEdit->text().trimmed());
        d->contact.saveDetail(&d->phoneDetail);
        d->contact.setPreferredDetail(d->phoneDetail, kVoiceCall);
    }
    if (d->avatarChanged) {
        CLContactDetail avatar = d->contact.detail(QLatin1String(CLContactAvatar::Type));
        if (avatar.typeName().isEmpty())
            avatar = CLContactDetail(CLContactAvatar::Type);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Stores the cropped picture from the widget as PNG, not the chosen file's bytes.
        d->avatar->pixmap().save(&buffer, "PNG");
        avatar.setValue(AVATAR_DATA, png);
        avatar.setValue(AVATAR_URL, QString(QLatin1String("")));
        d->contact.saveDetail(&avatar);
    }
    // Starts as a failure, so a model that is gone takes the same path as a failed save and the
    // dialog stays open.
    CLStatusCode status(SC_INVALID_OPERATION);
    if (d->model)
        d->model->saveContact(d->contact, &status);
    if (status.isSuccess()) {
        accept();
        return;
    }
    qCritical("Failed to save contact");
}

void ContactEditorWidget::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed, so an open dialog switches
    // language at once.
    if (event->type() == QEvent::LanguageChange)
        d->retranslate(this);
    QDialog::changeEvent(event);
}
