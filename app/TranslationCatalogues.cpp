/*
 * Finds the operators' catalogues, installs the translators of a chosen language and answers which
 * languages there are. findTranslations() fills a table from operator id to locale name to file,
 * and until it has run the queries on operators find nothing. loadLanguage() takes one operator's
 * part of that table from its caller and keeps what it installs in a list, oldest first, so that
 * the next call can take it down again. Table keys are full locale names made by languageLocale(),
 * and lookups must use the same form.
 */
#include "TranslationCatalogues.h"

#include "ContactCollator.h"
#include "LogTag.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSet>
#include <QTranslator>

namespace {

const LogTag kTag(u"QB_GUI");

// The family the style sheets name, and the family of the fonts shipped for it.
const char kStyleFamily[] = "Kestrane Rg";
const char kShippedFamily[] = "Open Sans";

// The display name an operator catalogue may translate.
const char kDisplayNameContext[] = "LumadeskWindow";
const char kDisplayNameSource[] = "Kestrane lumaDesk";

// Qt draws the standard buttons of message boxes itself and asks the installed
// catalogues for their texts under its own context; its Portuguese catalogue has
// none of them, so ours carries the ones the program shows.
[[maybe_unused]] const char *const kStandardButtonTexts[] = {
    QT_TRANSLATE_NOOP("QPlatformTheme", "OK"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&Yes"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&No"),
};

CLString text(const QString &value)
{
    return CLString(value);
}

// Qt's own catalogue for the language (file dialogs, edit menus, standard buttons),
// from the system's Qt translations when they are installed: null otherwise.
QTranslator *qtCatalogue(const QString &locale)
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString file = TranslationCatalogues::qtCatalogueFile(locale, folder);
    if (file.isEmpty())
        return nullptr;
    // The application object is the parent and deletes the translator at its own end; one that
    // fails to load is deleted here at once.
    auto *catalogue = new QTranslator(QCoreApplication::instance());
    if (catalogue->load(file))
        return catalogue;
    delete catalogue;
    return nullptr;
}

} // namespace

TranslationCatalogues::TranslationCatalogues(const QString &root)
    : m_root(root)
{ }

// The list holds plain pointers and the application object owns the translators, so nothing is
// deleted here.
TranslationCatalogues::~TranslationCatalogues() = default;

void TranslationCatalogues::loadFonts(const QString &folder)
{
    static const CLString operation(u"OrbilineApplication::loadFonts");
    QDirIterator files(folder);
    while (files.hasNext()) {
        const QString path = files.next();
        // A font that cannot be registered gives -1; it is logged and the loop goes on with the
        // next.
        if (QFontDatabase::addApplicationFont(path) == -1)
            kTag.warning(operation, text(QStringLiteral("Failed to load font '%1'").arg(path)));
    }
    QFont::insertSubstitution(QLatin1String(kStyleFamily), QLatin1String(kShippedFamily));
}

void TranslationCatalogues::findTranslations()
{
    static const CLString operation(u"OrbilineApplication::findTranslations");
    const QDir root(m_root);
    const QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    if (folders.isEmpty()) {
        kTag.warning(operation, u"No opco specific translations found");
        return;
    }
    for (const QFileInfo &folder : folders) {
        // The two question marks ask for a code of at least two characters after the dot.
        const QFileInfoList files = QDir(folder.filePath())
                                        .entryInfoList(QStringList(QStringLiteral("lumadesk.??*.qm")),
                                            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        if (files.isEmpty()) {
            kTag.warning(operation, text(QStringLiteral("No translations found for '%1'").arg(folder.fileName())));
            continue;
        }
        for (const QFileInfo &file : files) {
            // completeBaseName() drops only the last suffix: "lumadesk.pt_BR.qm" becomes
            // "lumadesk.pt_BR", and without its first 9 characters "pt_BR".
            const QString code = file.completeBaseName().mid(int(qstrlen("lumadesk.")));
            // The code is widened to a full name, so "lumadesk.en.qm" is filed under "en_GB".
            // Where two files of a folder come to the same key, the one listed later replaces the
            // other. The path is relative because loadLanguage() passes the root separately.
            m_table[folder.fileName()][languageLocale(code).name()] = root.relativeFilePath(file.filePath());
        }
    }
}

bool TranslationCatalogues::loadLanguage(const QString &locale, const LocaleTable &operatorTranslations)
{
    static const CLString operation(u"OrbilineApplication::loadLanguage");
    auto *base = new QTranslator(QCoreApplication::instance());
    // Loaded before the old translators go, so that a failure leaves them working. QTranslator
    // shortens a name it cannot find at its "_" and ".", so "lumadesk.pt_PT.qm" can be served by
    // "lumadesk.pt.qm".
    if (!base->load(QStringLiteral("lumadesk.%1.qm").arg(locale), m_root)) {
        delete base;
        return false;
    }
    while (!m_installed.isEmpty()) {
        QTranslator *old = m_installed.takeLast();
        if (QCoreApplication::removeTranslator(old))
            old->deleteLater();
        else
            kTag.warning(operation, u"Failed to remove translator (Leaking)");
    }
    // Qt's first: a translator installed later is asked first, so ours win.
    if (QTranslator *qt = qtCatalogue(locale)) {
        m_installed.append(qt);
        QCoreApplication::installTranslator(qt);
    }
    m_installed.append(base);
    QCoreApplication::installTranslator(base);
    // Names sort as the window's language orders them, whatever the system's locale.
    ContactCollator::setLanguage(QLocale(locale));

    if (operatorTranslations.isEmpty())
        return false;
    // The key must match in full: a table with "en_GB" gives no path for "en".
    const QString path = operatorTranslations.value(locale);
    auto *profile = new QTranslator(QCoreApplication::instance());
    if (!profile->load(path, m_root)) {
        delete profile;
        return false;
    }
    m_installed.append(profile);
    // Asked of this catalogue directly, so a missing text comes back null instead of falling
    // through to the base one, and the display name then stays as it was. It is set before the
    // install, whose language-change event makes windows set their texts again.
    const QString displayName = profile->translate(kDisplayNameContext, kDisplayNameSource);
    if (!displayName.isNull())
        QGuiApplication::setApplicationDisplayName(displayName);
    kTag.debug(operation, text(QStringLiteral("Installing translator for %1: %2").arg(locale, path)));
    return QCoreApplication::installTranslator(profile);
}

QString TranslationCatalogues::qtCatalogueFile(const QString &locale, const QString &folder)
{
    const QDir dir(folder);
    const QString language = locale.left(2);
    // The order is the preference, as the first file that exists is taken. For "pt_PT" that is
    // qtbase_pt_PT.qm, qtbase_pt.qm, a country's file such as qtbase_pt_BR.qm, then qt_pt_PT.qm
    // and qt_pt.qm.
    QStringList names {QStringLiteral("qtbase_%1.qm").arg(locale), QStringLiteral("qtbase_%1.qm").arg(language)};
    // The old all-in-one catalogue of a country lacks most of what qtbase holds
    // (file dialogs): the complete catalogue of another country comes first.
    names += dir.entryList(QStringList(QStringLiteral("qtbase_%1_*.qm").arg(language)), QDir::Files, QDir::Name);
    names += QStringLiteral("qt_%1.qm").arg(locale);
    names += QStringLiteral("qt_%1.qm").arg(language);
    for (const QString &name : qAsConst(names)) {
        if (dir.exists(name))
            return dir.filePath(name);
    }
    return QString();
}

QStringList TranslationCatalogues::allLanguages(const QString &operatorId) const
{
    if (!operatorId.isEmpty())
        return QStringList();
    // The list keeps the order and the set finds repeats. Both maps are sorted, so with operators
    // a (en_GB, pt_PT) and b (es_ES, pt_PT) the result is en_GB, pt_PT, es_ES.
    QStringList all;
    QSet<QString> seen;
    for (const LocaleTable &locales : m_table) {
        for (auto it = locales.keyBegin(); it != locales.keyEnd(); ++it) {
            if (!seen.contains(*it)) {
                seen.insert(*it);
                all.append(*it);
            }
        }
    }
    return all;
}

bool TranslationCatalogues::hasLanguage(const QString &locale, const QString &operatorId) const
{
    // value() gives an empty table for an unknown operator, so the answer is false and no entry is
    // added.
    return m_table.value(operatorId).contains(locale);
}

QLocale TranslationCatalogues::languageLocale(const QString &code)
{
    if (code.isEmpty())
        return QLocale::c();
    // QLocale would make "en" American and "pt" Brazilian; these two bare codes are tied to the
    // European countries instead. A code with a country, such as "pt_BR", passes on unchanged.
    if (code == QLatin1String("en"))
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    if (code == QLatin1String("pt"))
        return QLocale(QLocale::Portuguese, QLocale::Portugal);
    return QLocale(code);
}

QString TranslationCatalogues::languageName(const QString &code)
{
    // Matching the start gives "pt_PT" and "pt_BR" the same name. Languages not listed here get
    // Qt's English name: "de_DE" gives "German".
    if (code.startsWith(QLatin1String("pt")))
        return QStringLiteral("Português");
    if (code.startsWith(QLatin1String("en")))
        return QStringLiteral("English");
    if (code.startsWith(QLatin1String("es")))
        return QStringLiteral("Español");
    if (code.startsWith(QLatin1String("it")))
        return QStringLiteral("Italiano");
    return QLocale::languageToString(QLocale(code).language());
}
