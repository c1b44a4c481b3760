#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

class QTranslator;

// The translation catalogues compiled into the resources: the base catalogue
// of each language in the root folder, and one sub-folder per operator profile
// (named by its id) with that profile's catalogues, which override the base
// texts. Installs at most two translators at a time, base first.
//
// Threads: GUI thread only.
class TranslationCatalogues
{
public:
    // Locale name ("en_GB") -> catalogue path relative to the root folder.
    using LocaleTable = QMap<QString, QString>;

    explicit TranslationCatalogues(const QString &root = QStringLiteral(":/i18n"));
    // The installed translators stay installed until the application goes.
    ~TranslationCatalogues();

    TranslationCatalogues(const TranslationCatalogues &) = delete;
    TranslationCatalogues &operator=(const TranslationCatalogues &) = delete;

    // Registers every font file under the folder with the font database and
    // maps the style sheets' family onto the fonts' own.
    static void loadFonts(const QString &folder = QStringLiteral(":/fonts"));

    // Fills the table from the operator sub-folders; runs once.
    void findTranslations();

    // Replaces the installed translators with the base catalogue of the locale
    // and then the operator's catalogue for it. False (and nothing changed)
    // without a base catalogue; false with the base installed when the
    // operator has no catalogue for the locale.
    bool loadLanguage(const QString &locale, const LocaleTable &operatorTranslations);

    LocaleTable operatorTranslations(const QString &operatorId) const { return m_table.value(operatorId); }
    // With an empty id: every locale of every operator, each once.
    QStringList allLanguages(const QString &operatorId) const;
    bool hasLanguage(const QString &locale, const QString &operatorId) const;
    int installedCount() const { return m_installed.count(); }

    static QLocale languageLocale(const QString &code);
    // The file of Qt's own catalogue in the folder that serves the locale
    // ("pt_PT"); empty when there is none.
    static QString qtCatalogueFile(const QString &locale, const QString &folder);
    // The language's name in that language.
    static QString languageName(const QString &code);

private:
    const QString m_root;
    QMap<QString, LocaleTable> m_table;
    QList<QTranslator *> m_installed;
};
