/*
 * Lets the user pick a language and a font size and passes both to the application object. load()
 * refills the controls from that object and save() hands the choice back. Language codes travel as
 * item data of the combo box, behind the readable names, and font sizes as button ids in
 * m_fontGroup, which equal the FontSize values.
 */
#include "GeneralPage.h"

#include "ClickableLabel.h"
#include "LogTag.h"
#include "OrbilineApplication.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const LogTag kTag(u"QB_GUI");

constexpr int kSectionSpacing = 20;
constexpr int kCaptionSpacing = 5;

// Object names of the "aA" samples, indexed by FontSize value: the order must follow the enum, and
// each size needs an entry.
const char *const kFontSamples[] = {"font100", "font110", "font125", "font150"};

} // namespace

GeneralPage::GeneralPage(QWidget *parent)
    : ConfigurationPage(parent)
    , m_title(new QLabel)
    , m_description(new QLabel)
    , m_languageCaption(new QLabel)
    , m_languageBox(new QComboBox)
    , m_fontCaption(new QLabel)
    , m_fontGroup(new QButtonGroup(this))
{
    m_languageCaption->setObjectName(QStringLiteral("configurationOptionLabel"));
    m_languageCaption->setBuddy(m_languageBox);
    m_fontCaption->setObjectName(QStringLiteral("configurationOptionLabel"));

    auto *fontRow = new QHBoxLayout;
    fontRow->addStretch();
    for (int id = OrbilineApplication::FONT_SIZE_100; id <= OrbilineApplication::FONT_SIZE_150; ++id) {
        auto *sample = new ClickableLabel(QStringLiteral("aA"));
        sample->setObjectName(QLatin1String(kFontSamples[id]));
        auto *radio = new QRadioButton;
        setUpClickable(sample);
        setUpClickable(radio);
        // The FontSize value is the button's id, which load() and save() rely on to map between
        // the two.
        m_fontGroup->addButton(radio, id);
        // A click on the sample counts as a click on its radio button.
        connect(sample, &ClickableLabel::clicked, radio, &QRadioButton::click);
        auto *choice = new QVBoxLayout;
        choice->addWidget(sample, 0, Qt::AlignCenter);
        choice->addWidget(radio, 0, Qt::AlignCenter);
        fontRow->addLayout(choice);
        fontRow->addStretch();
    }

    QVBoxLayout *layout = createPageLayout(m_title, m_description);
    layout->addWidget(m_languageCaption);
    layout->addSpacing(kCaptionSpacing);
    layout->addWidget(m_languageBox);
    layout->addSpacing(kSectionSpacing);
    layout->addWidget(m_fontCaption);
    layout->addSpacing(kCaptionSpacing);
    layout->addLayout(fontRow);
    layout->addStretch();
    retranslateLabels();
}

void GeneralPage::retranslateLabels()
{
    m_title->setText(tr("General"));
    m_description->setText(tr("Set up Kestrane Lumadesk basics."));
    m_languageCaption->setText(tr("Select your preferred language:"));
    m_languageBox->setToolTip(tr("Choose the preferred language for the application"));
    m_languageBox->setAccessibleName(m_languageBox->toolTip());
    m_fontCaption->setText(tr("Choose your preferred font size:"));
}

void GeneralPage::load()
{
    retranslateLabels();
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!application)
        return;
    const QString current = application->currentLanguage();
    m_languageBox->clear();
    QStringList codes = application->availableLanguages();
    // With no languages on offer, the current one becomes the single entry, so save() finds it
    // unchanged.
    if (codes.isEmpty()) {
        m_languageBox->addItem(OrbilineApplication::languageName(current), current);
        m_languageBox->setCurrentIndex(0);
    } else {
        // Sorted by code, not by displayed name. Rows are then added in this order, so the
        // position indexOf() finds is also the combo box row.
        std::sort(codes.begin(), codes.end());
        for (const QString &code : qAsConst(codes))
            m_languageBox->addItem(OrbilineApplication::languageName(code), code);
        const int found = codes.indexOf(current);
        if (found >= 0) {
            m_languageBox->setCurrentIndex(found);
        } else {
            kTag.warning(u"GeneralPage::load",
                CLString(QStringLiteral("Could not find current language '%1' in %2")
                             .arg(current, codes.join(QStringLiteral(", ")))));
        }
    }
    // button() gives null for a size without a button, and the selection is then left as it was.
    if (QAbstractButton *size = m_fontGroup->button(application->fontSize()))
        size->click();
}

bool GeneralPage::save()
{
    OrbilineApplication *application = OrbilineApplication::instance();
    if (!application)
        return false;
    const QString code = m_languageBox->currentData().toString();
    // setLanguage() runs just for a real change; if it fails, the font size is not tried.
    if (code != application->currentLanguage() && !application->setLanguage(code))
        return false;
    // checkedId() is -1 while no button is checked, which the range test refuses. A language set
    // above stays in force then.
    const int size = m_fontGroup->checkedId();
    if (size < OrbilineApplication::FONT_SIZE_100 || size > OrbilineApplication::FONT_SIZE_150)
        return false;
    return application->setFontSize(OrbilineApplication::FontSize(size));
}
