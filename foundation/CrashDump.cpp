/*
 * Turns a dump file back into frames, modules and an exception code. read() checks the header
 * before it uses any length from it, then loads the frames, the stack and the map text in file
 * order. Only when all of them are complete does it run listModules() and nameFrames(), which both
 * work from the map text. exceptionCode() and accessKind() translate saved header fields, so their
 * answers mean something only after a successful read().
 */
#include "CrashDump.h"

#include <QFile>
#include <QFileInfo>

#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ucontext.h>

#include <memory>

namespace {

// Exception codes of the report.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kBreakpoint = 0x80000003;
constexpr uint32_t kSingleStep = 0x80000004;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kFltDivideByZero = 0xC000008E;
constexpr uint32_t kFltInexactResult = 0xC000008F;
constexpr uint32_t kFltInvalidOperation = 0xC0000090;
constexpr uint32_t kFltOverflow = 0xC0000091;
constexpr uint32_t kFltUnderflow = 0xC0000093;
constexpr uint32_t kIntDivideByZero = 0xC0000094;
constexpr uint32_t kIntOverflow = 0xC0000095;
constexpr uint32_t kPrivInstruction = 0xC0000096;
constexpr uint32_t kFatalAppExit = 0x40000015;

// Bits of the page-fault error code the kernel saves with a fault.
constexpr uint64_t kPageFaultWrite = 0x2;
constexpr uint64_t kPageFaultInstructionFetch = 0x10;

bool readExactly(QFile &file, void *out, qint64 length)
{
    // A short read at the end of the file and a read error (-1) both count as failure.
    return file.read(static_cast<char *>(out), length) == length;
}

QString demangled(const char *name)
{
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence free as the deleter. It fails for names that
    // are not mangled, such as plain C ones, and these are passed on unchanged.
    std::unique_ptr<char, decltype(&free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

} // namespace

CLStatusCode CrashDump::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CLStatusCode(SC_NOT_FOUND);
    // The size test comes first, so the other fields are compared only once the whole header is
    // there. The limits bound the frame loop and the two block reads below, whatever a damaged
    // header says.
    if (!readExactly(file, &m_header, sizeof m_header)
        || memcmp(m_header.magic, CrashDumpFormat::Magic, sizeof m_header.magic) != 0
        || m_header.version != CrashDumpFormat::Version || m_header.frameCount > CrashDumpFormat::MaxFrames
        || m_header.stackLength > CrashDumpFormat::MaxStackLength
        || m_header.mapsLength > CrashDumpFormat::MaxMapsLength)
        return CLStatusCode(SC_INVALID_ARGUMENT);

    m_frames.clear();
    for (uint32_t i = 0; i < m_header.frameCount; ++i) {
        CrashDumpFrame raw;
        if (!readExactly(file, &raw, sizeof raw))
            return CLStatusCode(SC_INVALID_ARGUMENT);
        Frame frame;
        frame.programCounter = raw.programCounter;
        frame.stackPointer = raw.stackPointer;
        m_frames.append(frame);
    }
    m_stack = file.read(qint64(m_header.stackLength));
    m_maps = file.read(qint64(m_header.mapsLength));
    // QFile::read() returns fewer bytes at the end of the file, so comparing sizes detects a
    // truncated dump.
    if (uint64_t(m_stack.size()) != m_header.stackLength || uint64_t(m_maps.size()) != m_header.mapsLength)
        return CLStatusCode(SC_INVALID_ARGUMENT);

    const QFileInfo info(path);
    m_folder = info.absolutePath() + QLatin1Char('/');
    m_fileName = info.fileName();
    const QString prefix = QStringLiteral("crash_report_");
    // Cuts at the last dot only: "crash_report_1.2.dmp" gives "1.2". A name without the prefix
    // gives an empty stamp.
    m_timeStamp = m_fileName.startsWith(prefix) ? info.completeBaseName().mid(prefix.size()) : QString();

    listModules();
    nameFrames();
    return CLStatusCode();
}

uint32_t CrashDump::exceptionCode() const
{
    const int code = m_header.signalCode;
    // Signal codes are numbered separately for each signal and their values overlap, so the code
    // is interpreted only after the signal is known.
    switch (m_header.signalNumber) {
    case SIGSEGV:
        return kAccessViolation;
    case SIGBUS:
        if (code == BUS_ADRALN)
            return kDatatypeMisalignment;
        return code == BUS_ADRERR || code == BUS_OBJERR ? kInPageError : kAccessViolation;
    case SIGFPE:
        switch (code) {
        case FPE_INTOVF:
            return kIntOverflow;
        case FPE_FLTDIV:
            return kFltDivideByZero;
        case FPE_FLTOVF:
            return kFltOverflow;
        case FPE_FLTUND:
            return kFltUnderflow;
        case FPE_FLTRES:
            return kFltInexactResult;
        case FPE_FLTINV:
            return kFltInvalidOperation;
        case FPE_FLTSUB:
            return kArrayBoundsExceeded;
        default:
            return kIntDivideByZero;
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    case SIGTRAP:
        return code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    default:
        // abort() and anything raised by hand.
        return kFatalAppExit;
    }
}

uint32_t CrashDump::accessKind() const
{
    // The fetch bit is tested first and wins over the write bit. For example 0x14 gives 8, 0x6
    // gives 1 and 0x4 gives 0.
    const uint64_t error = m_header.registers[REG_ERR];
    if (error & kPageFaultInstructionFetch)
        return 8;
    return (error & kPageFaultWrite) ? 1 : 0;
}

void CrashDump::listModules()
{
    m_modules.clear();
    QStringList seen;
    for (const QByteArray &line : m_maps.split('\n')) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Anonymous mappings have no sixth field, and special ones such as [stack] do not start
        // with a slash; neither is a module.
        if (fields.size() < 6 || !fields[5].startsWith('/'))
            continue;
        // Taken from the raw line, because the split breaks a path at its spaces: for "/opt/my
        // app/x" the sixth field is just "/opt/my". No earlier field contains a slash, so
        // indexOf() lands on the start of the path.
        const QString path = QString::fromUtf8(line.mid(line.indexOf(fields[5])));
        // A file is usually mapped in several segments. The kernel lists them by rising address,
        // so the first one seen supplies the base and the rest are skipped.
        if (seen.contains(path))
            continue;
        seen.append(path);
        Module module;
        module.base = fields[0].split('-').value(0).toULongLong(nullptr, 16);
        module.name = QFileInfo(path).fileName();
        m_modules.append(module);
    }
}

void CrashDump::nameFrames()
{
    if (m_frames.isEmpty() || m_maps.isEmpty())
        return;
    static char *debugInfoPath = nullptr;
    static const Dwfl_Callbacks callbacks
        = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &debugInfoPath};
    Dwfl *dwfl = dwfl_begin(&callbacks);
    if (!dwfl)
        return;
    // The map describes the crashed process, not this one, so libdwfl gets the saved text through
    // a memory stream. If that cannot be opened, no module is reported and the frames stay
    // unnamed.
    FILE *maps = fmemopen(m_maps.data(), size_t(m_maps.size()), "r");
    if (maps) {
        dwfl_report_begin(dwfl);
        dwfl_linux_proc_maps_report(dwfl, maps);
        dwfl_report_end(dwfl, nullptr, nullptr);
        fclose(maps);
    }

    // With a return address of 0x1005 the lookup uses 0x1004, which is still inside the call
    // instruction; 0x1005 itself may already belong to the next source line or function.
    for (int i = 0; i < m_frames.size(); ++i) {
        Frame &frame = m_frames[i];
        // Every frame but the faulting one holds a return address: look up the call.
        const Dwarf_Addr address = frame.programCounter - (i == 0 ? 0 : 1);
        // An address outside every reported module leaves the frame with its empty names and line
        // -1.
        Dwfl_Module *module = dwfl_addrmodule(dwfl, address);
        if (!module)
            continue;
        const char *modulePath
            = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (modulePath)
            frame.module = QFileInfo(QString::fromUtf8(modulePath)).fileName();
        if (const char *name = dwfl_module_addrname(module, address)) {
            frame.function = demangled(name);
            // Plain C names get the "()" that demangled C++ names already carry.
            if (!frame.function.contains(QLatin1Char('(')))
                frame.function += QStringLiteral("()");
        }
        // Needs line tables; without them the frame keeps its function name but has no file or
        // line.
        if (Dwfl_Line *line = dwfl_module_getsrc(module, address)) {
            int lineNumber = -1;
            if (const char *source = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                frame.file = QFileInfo(QString::fromUtf8(source)).fileName();
                frame.line = lineNumber;
            }
        }
    }
    // This frees the modules and the strings they own, which is why the loop copies each name into
    // a QString.
    dwfl_end(dwfl);
}
