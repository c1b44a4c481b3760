/*
 * Joins the base sheet and the sheet of a font size into one text and sets it on the application.
 * The folder is the only state kept, and the files are read again on each call. A folder given to
 * setFolder() therefore shows only after the next apply().
 */
#include "StyleSheetLoader.h"

#include "LogTag.h"
#include "OrbilineApplication.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>

namespace {

const LogTag kTag(u"QB_GUI");

QByteArray readIfPresent(const QString &path, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.exists() || !file.open(mode))
        return QByteArray();
    return file.readAll();
}

} // namespace

bool StyleSheetLoader::setFolder(const QString &path)
{
    static const CLString operation(u"OrbilineApplication::setStylesheetsDir");
    const QDir folder(path);
    // QDir takes an empty path for the current directory, which exists, so it needs a test of its
    // own.
    if (path.isEmpty() || !folder.exists()) {
        kTag.warning(operation, CLString(QStringLiteral("Invalid stylesheets dir: %1").arg(path)));
        return false;
    }
    m_folder = QDir::fromNativeSeparators(folder.path());
    kTag.debug(operation, CLString(QStringLiteral("Overriding stylesheets dir with: %1").arg(m_folder)));
    return true;
}

bool StyleSheetLoader::hasOverride() const
{
    return !m_folder.startsWith(QLatin1String(":/"));
}

QString StyleSheetLoader::sheetsFor(int fontSize) const
{
    const QString pattern = m_folder + QStringLiteral("/%1.qss");
    QByteArray sheets = readIfPresent(pattern.arg(QLatin1String("lumaDesk")), QIODevice::ReadOnly);
    const QMetaEnum sizes = QMetaEnum::fromType<OrbilineApplication::FontSize>();
    // A value outside the enum has no key, which leaves the base sheet alone; the size's sheet
    // comes second so that its rules win ties.
    if (const char *key = sizes.valueToKey(fontSize))
        sheets += readIfPresent(pattern.arg(QString::fromLatin1(key).toLower()), QIODevice::ReadOnly | QIODevice::Text);
    return QString::fromUtf8(sheets);
}

bool StyleSheetLoader::apply(int fontSize) const
{
    qApp->setStyleSheet(sheetsFor(fontSize));
    return true;
}
