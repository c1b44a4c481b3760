#pragma once

#include <QString>

// Reads the application's style sheets from a folder (the compiled-in one, or
// an override folder given on the command line): the base sheet
// "lumaDesk.qss" followed by the sheet of the chosen font size
// ("font_size_125.qss"). Missing files contribute nothing.
//
// Threads: GUI thread only.
class StyleSheetLoader
{
public:
    static constexpr const char *DefaultFolder = ":/stylesheets/v2";

    QString folder() const { return m_folder; }
    // False (folder unchanged, warning logged) when the folder does not exist.
    bool setFolder(const QString &path);
    bool hasOverride() const;

    // The text of both sheets for a size (an OrbilineApplication::FontSize value).
    QString sheetsFor(int fontSize) const;
    // Applies sheetsFor(fontSize) to the whole application.
    bool apply(int fontSize) const;

private:
    QString m_folder = QLatin1String(DefaultFolder);
};
