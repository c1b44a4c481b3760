// The report half of CrashHandler: runs in the report process, never in the crashed one.
#include "CrashDump.h"
#include "CrashHandler.h"
#include "SystemInformation.h"

#include <QStringList>

#include <initializer_list>
#include <string.h>
#include <sys/ucontext.h>

namespace {

// The report uses CR LF line ends throughout. Each section ends its own lines with this constant,
// so sections can simply be appended to one another.
const QString kLineEnd = QStringLiteral("\r\n");
// Room that buildReport asks of the report string before it builds any text, so a failed
// reservation ends the work early.
constexpr int kReservedUnits = 20480;

// Pairs an exception code with the text printed for it. The names are string literals, so nothing
// here owns memory.
struct CodeName
{
    uint32_t code;
    const char *name;
};

// The order of entries has no effect because failureText scans the whole table. A code not listed
// is still reported, as a hexadecimal number.
const CodeName kCodeNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
    {0x40000015, "FATAL_APP_EXIT"},
};

// Upper-case digits without padding or prefix: 42 gives "2A" and 0 gives "0". Callers add the "0x"
// themselves.
QString hex(uint64_t value)
{
    return QString::number(value, 16).toUpper();
}

// Eight upper-case digits; a value above 32 bits as two such groups, high part first.
QString address(uint64_t value)
{
    // 0x401000 gives "00401000". 0x7F1234567890 is split into 0x7F12 and 0x34567890 and gives
    // "00007F1234567890", so the low half must keep its leading zeros.
    const QString low = QStringLiteral("%1").arg(value & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
    if (value <= 0xFFFFFFFFu)
        return low;
    return QStringLiteral("%1").arg(value >> 32, 8, 16, QLatin1Char('0')).toUpper() + low;
}

// Tells a signal sent from outside from a failure of the process itself. The crash handler stores
// the sender's id as the fault address when signalCode is zero or less. With processId 500, a
// sender of 1234 is reported as another process, while abort() stores 500 and goes on to the
// exception code below.
QString failureText(const CrashDump &dump)
{
    QString text = QStringLiteral("Failure:") + kLineEnd;
    const CrashDumpHeader &header = dump.header();
    if (header.signalCode <= 0 && header.faultAddress != header.processId) {
        // Sent by another process (kill, sigqueue), not raised by a fault:
        // the fault address field holds the sender's process id.
        const char *name = sigabbrev_np(header.signalNumber);
        text += QStringLiteral(" Code: SIGNAL_FROM_PROCESS") + kLineEnd
            + QStringLiteral(" Detail: SIG%1 sent by process %2.")
                  .arg(name ? QLatin1String(name) : QLatin1String("?"))
                  .arg(header.faultAddress)
            + kLineEnd;
        // Returns before the access detail and the last error, since here the address field is a
        // process id and must not be printed as a memory address.
        return text;
    }
    const uint32_t code = dump.exceptionCode();
    const char *name = nullptr;
    for (const CodeName &entry : kCodeNames) {
        // There is no early exit, so if a code were listed twice the later entry would win.
        if (entry.code == code)
            name = entry.name;
    }
    text += name ? QStringLiteral(" Code: ") + QLatin1String(name) : QStringLiteral(" Code: 0x") + hex(code);
    text += kLineEnd;
    // Only an access violation gets a detail line. An access kind other than 0, 1 or 8 is printed
    // as its number, so it is not lost.
    if (code == 0xC0000005) {
        const uint32_t kind = dump.accessKind();
        QString detail;
        if (kind == 0)
            detail = QStringLiteral("Reading");
        else if (kind == 1)
            detail = QStringLiteral("Writing");
        else if (kind == 8)
            detail = QStringLiteral("Data Execution Prevention");
        else
            detail = QStringLiteral("Unknown (0x%1)").arg(hex(kind));
        text += QStringLiteral(" Detail: ") + detail + QStringLiteral(" at ") + address(dump.header().faultAddress)
            + QStringLiteral(".") + kLineEnd;
    }
    // The errno value saved on entry to the handler. It may stem from an earlier call that has
    // nothing to do with the crash. Zero prints no line; 2 prints "0x2" and the system's message.
    // The cast to 32 bits keeps a negative value from growing to sixteen digits.
    if (const int error = dump.header().lastError) {
        text += QStringLiteral(" Last Error: 0x") + hex(uint32_t(error)) + QLatin1Char(' ')
            + QString::fromLocal8Bit(strerror(error)) + kLineEnd;
    }
    return text;
}

// index is a REG_ constant of the signal context. It fits header.registers because the crash
// handler copies the context's registers in their own order.
struct RegisterName
{
    const char *name;
    int index;
};

// One line of the register dump: " RAX=...  RBX=..." with 16 digits each.
QString registerLine(const uint64_t *registers, std::initializer_list<RegisterName> names)
{
    QStringList parts;
    for (const RegisterName &entry : names) {
        // The flags register is padded to 8 digits instead of 16: 0x10246 becomes "FLG=00010246".
        parts.append(QStringLiteral("%1=%2")
                         .arg(QLatin1String(entry.name))
                         .arg(registers[entry.index], entry.index == REG_EFL ? 8 : 16, 16, QLatin1Char('0'))
                         .toUpper());
    }
    return QLatin1Char(' ') + parts.join(QStringLiteral("  ")) + kLineEnd;
}

QString registersText(const CrashDump &dump)
{
    const uint64_t *r = dump.header().registers;
    QString text = kLineEnd + QStringLiteral("Registers:") + kLineEnd;
    // Rows hold up to five registers in a fixed reading order, which differs from their order in
    // the array; the REG_ indexes do the mapping.
    text += registerLine(r, {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI}});
    text += registerLine(r, {{"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"RIP", REG_RIP}, {"FLG", REG_EFL}});
    text += registerLine(r, {{"R8", REG_R8}, {"R9", REG_R9}, {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}});
    text += registerLine(r, {{"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}});
    // CS, GS and FS share one saved word, 16 bits each.
    const uint64_t segments = r[REG_CSGSFS];
    // A saved word of 0x002B000000000033 gives CS=0033, GS=0000 and FS=0000. The top 16 bits are
    // masked off and not printed.
    text += QStringLiteral(" CS=%1       GS=%2       FS=%3")
                .arg(segments & 0xFFFF, 4, 16, QLatin1Char('0'))
                .arg((segments >> 16) & 0xFFFF, 4, 16, QLatin1Char('0'))
                .arg((segments >> 32) & 0xFFFF, 4, 16, QLatin1Char('0'))
                .toUpper()
        + kLineEnd;
    return text;
}

QString stackText(const CrashDump &dump)
{
    // Without frames the heading and its blank line are left out as well.
    if (dump.frames().isEmpty())
        return QString();
    QString text = kLineEnd + QStringLiteral("Stack Trace:") + kLineEnd;
    for (const CrashDump::Frame &frame : dump.frames()) {
        // Address and module are written for each frame; function and source position follow only
        // where they are known. A full line looks like " 00401A20 app, main [main.cpp, 12]".
        text += QLatin1Char(' ') + address(frame.programCounter) + QLatin1Char(' ') + frame.module;
        if (!frame.function.isEmpty())
            text += QStringLiteral(", ") + frame.function;
        if (!frame.file.isEmpty())
            text += QStringLiteral(" [%1, %2]").arg(frame.file).arg(frame.line);
        text += kLineEnd;
    }
    return text;
}

QString modulesText(const CrashDump &dump)
{
    // As with the stack, an empty list adds nothing to the report, not even the heading.
    if (dump.modules().isEmpty())
        return QString();
    QString text = kLineEnd + QStringLiteral("Modules:") + kLineEnd;
    for (const CrashDump::Module &module : dump.modules())
        text += QLatin1Char(' ') + address(module.base) + QLatin1Char(' ') + module.name + kLineEnd;
    return text;
}

} // namespace

// Assembles the sections in a separate string and hands the result to report in one step at the
// end. A dump with signal number 0 is refused before report is touched.
bool CrashHandler::buildReport(
    const CrashDump &dump, CLString &report, const CLString &appName, const CLString &version)
{
    if (dump.header().signalNumber == 0)
        return false;
    if (!report.reserve(kReservedUnits))
        return false;
    // Both values are filled in by a single arg call, so an application name that itself contains
    // "%2" is printed as it stands.
    QString text
        = QStringLiteral("Dump Information for '%1', version %2.").arg(appName.toQString(), version.toQString())
        + kLineEnd + kLineEnd;
    text += failureText(dump);
    text += SystemInformation::systemInformation();
    text += registersText(dump);
    text += stackText(dump);
    text += modulesText(dump);
    // Storing the text can fail too, and that result is passed on to the caller.
    return report.set(text);
}
