#pragma once

#include <QString>

namespace orbluma {
namespace lp {
class LyncLogger;
class LyncStateListener;
class LyncWrapper;
} // namespace lp
} // namespace orbluma

// The Lync plug-in library: looked for under its fixed file name in one folder
// (the program's own unless a test names another), never on a search path,
// and only when the file and its folder are the user's or root's and closed
// to others' writes.
// Once loaded it stays loaded for the life of the process, since wrappers it
// made may still be ending on its threads.
//
// Threads: load on the main thread before any createWrapper; afterwards the
// object does not change and may be read from any thread.
class LyncPluginLibrary
{
public:
    // folder empty: the program's folder. False with the reason when there is
    // no plug-in, other users can change it, it does not load, or it speaks
    // another interface version.
    bool load(const QString &folder, QString *reason);
    bool isLoaded() const { return m_create != nullptr; }
    // The file that was loaded, or looked for.
    const QString &path() const { return m_path; }
    // A new wrapper reporting to the listeners, owned by the caller; null when
    // none is loaded or the plug-in cannot start.
    orbluma::lp::LyncWrapper *createWrapper(orbluma::lp::LyncStateListener *state, orbluma::lp::LyncLogger *logger);

    // The program's folder.
    static QString programFolder();

private:
    QString m_path;
    void *m_create = nullptr;
};
