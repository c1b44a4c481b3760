#pragma once

#include "CLStatusCode.h"
#include "CrashDumpFormat.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A crash dump read back from its file (see CrashDumpFormat.h), with the
// crashing thread's frames named from the program's and libraries' symbols and
// line tables (elfutils libdw), and the loaded modules taken from the process
// map. For the report process, never for the crashed one.
//
// Threads: one object per thread.
class CrashDump
{
public:
    struct Frame
    {
        uint64_t programCounter = 0;
        uint64_t stackPointer = 0;
        QString function; // empty when unknown
        QString file; // without its folder; empty when unknown
        int line = -1;
        QString module; // file name without its folder; empty when unknown
    };

    struct Module
    {
        uint64_t base = 0;
        QString name;
    };

    // Reads and checks the file; "SC_INVALID_ARGUMENT" for a file that is not
    // a whole dump, the file's open failure otherwise. Names the frames.
    CLStatusCode read(const QString &path);

    const CrashDumpHeader &header() const { return m_header; }
    const QVector<Frame> &frames() const { return m_frames; }
    const QVector<Module> &modules() const { return m_modules; }
    const QByteArray &stack() const { return m_stack; }
    const QByteArray &maps() const { return m_maps; }

    // The folder, file name and time stamp of the dump's path.
    const QString &folder() const { return m_folder; }
    const QString &fileName() const { return m_fileName; }
    const QString &timeStamp() const { return m_timeStamp; }

    // The Windows-style exception code for the signal, and for access
    // violations the kind of access (0 read, 1 write, 8 execution).
    uint32_t exceptionCode() const;
    uint32_t accessKind() const;

private:
    void nameFrames();
    void listModules();

    CrashDumpHeader m_header = {};
    QVector<Frame> m_frames;
    QVector<Module> m_modules;
    QByteArray m_stack;
    QByteArray m_maps;
    QString m_folder;
    QString m_fileName;
    QString m_timeStamp;
};
