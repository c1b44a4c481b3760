#include "LoggerManager.h"

#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "FileLogger.h"
#include "LogTag.h"
#include "Logger.h"
#include "ServiceId.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <new>

namespace {

const LogTag kTag(CLString(u"LoggerManager"));

constexpr int kDefaultSizeMiB = 50;
constexpr int kLargestSizeMiB = 127;

const char16_t kAppDataDirVariable[] = u"${AppDataDir}";
const char16_t kSinkName[] = u"FileLogger";
constexpr int kAppDataDirVariableLength = 13;

// The sink the Logger holds for the whole life of the logger manager: it
// forwards to the current FileLogger under a lock, which a reconfiguration
// takes to swap the file. The file sink writes one line at a time anyway.
class SwitchableFileSink : public LoggerInterface
{
public:
    SwitchableFileSink()
        : m_name(kSinkName)
    { }
    ~SwitchableFileSink() override { delete m_file; }

    bool hasFile() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_file != nullptr;
    }
    CLString path() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_path;
    }

    // Closes the current file, then opens path with the size limit (moving a
    // larger file aside first); false, with no file, when it cannot be opened.
    bool open(const CLString &path, int64_t maxSize)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        closeFile();
        FileLogger *file = new FileLogger(path, maxSize);
        if (!file)
            return false;
        if (!file->isOpen()) {
            delete file;
            return false;
        }
        m_file = file;
        m_path = path;
        return true;
    }

    // Waits for a line being written; later lines are dropped.
    void close()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        closeFile();
    }

    const CLString &name() const override { return m_name; }
    void error(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        forward(&LoggerInterface::error, tag, operation, message);
    }
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        forward(&LoggerInterface::warning, tag, operation, message);
    }
    void info(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        forward(&LoggerInterface::info, tag, operation, message);
    }
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        forward(&LoggerInterface::debug, tag, operation, message);
    }
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override
    {
        forward(&LoggerInterface::trace, tag, operation, message);
    }

private:
    void closeFile()
    {
        delete m_file;
        m_file = nullptr;
        m_path.clear();
    }

    using LevelCall = void (LoggerInterface::*)(const CLString &, const CLString &, const CLString &);
    void forward(LevelCall call, const CLString &tag, const CLString &operation, const CLString &message)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_file)
            (m_file->*call)(tag, operation, message);
    }

    CLString m_name;
    mutable std::mutex m_lock;
    FileLogger *m_file = nullptr;
    CLString m_path;
};

bool IsWithin(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    const QString base = QDir::cleanPath(root);
    return path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

// The folder itself with its links followed, when it exists.
QString CanonicalRoot(const QString &root)
{
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
}

// Where the system takes an absolute path: the links on the way followed and
// "." and ".." applied the way the system applies them, one step at a time.
// The part that does not exist yet is folded as text, as it will be made of
// plain folders. Empty for a relative path, or when a link on the way leads
// nowhere (making the path would make the link's target).
QString SystemTarget(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    QString target = QStringLiteral("/");
    bool existing = true;
    for (const QString &step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        const QString next = target.endsWith(QLatin1Char('/')) ? target + step : target + QLatin1Char('/') + step;
        if (existing) {
            const QFileInfo info(next);
            const QString canonical = info.canonicalFilePath();
            if (!canonical.isEmpty()) {
                target = canonical;
                continue;
            }
            if (info.isSymLink())
                return QString();
            existing = false;
        }
        target = QDir::cleanPath(next);
    }
    return target;
}

CLString LogFilePath(const CLString &folder)
{
    return CLString::format(u"%s/lumadesk.log", folder);
}

} // namespace

LoggerManager::LoggerManager(Communicator *communicator)
    : Service(kLoggerServiceId, CLString())
    , m_communicator(communicator)
{ }

LoggerManager::~LoggerManager()
{
    // The sink stays registered: other threads may be inside it at this very
    // moment and the Logger's list takes no lock. Closing the file waits for
    // them. A Logger destroyed before us has deleted the sink with itself.
    if (m_fileSink && Logger::instance()->findLogger(m_fileSink->name()) == m_fileSink)
        static_cast<SwitchableFileSink *>(m_fileSink)->close();
}

bool LoggerManager::Init()
{
    ConfigureFileLogger(CLString(), kDefaultSizeMiB);
    return true;
}

CLStatusCode LoggerManager::Start()
{
    static const CLString operation(u"LoggerManager::Start");
    ConfigurationValues *configuration
        = m_communicator ? m_communicator->GetService<ConfigurationValues>(kConfigurationServiceId) : nullptr;

    CLString folder;
    int size = kDefaultSizeMiB;
    if (configuration) {
        configuration->GetStringValue(CM_PROP_LOG_PATH, folder);
        int configured = 0;
        if (configuration->GetIntValue(CM_PROP_LOG_MAXSIZE, &configured) == 0) {
            if (configured < 1 || configured > kLargestSizeMiB)
                kTag.warning(operation, CLString::format(u"Ignoring max log size (too large) %d MiB", configured));
            else
                size = configured;
        }
    }

    ConfigureFileLogger(folder, size);

    CLString levelText;
    if (configuration && configuration->GetStringValue(CM_PROP_LOG_LEVEL, levelText) == 0) {
        const int level = levelText.toInteger();
        kTag.info(operation, CLString::format(u"Setting log level to %d!", level));
        Logger::instance()->setLevel(level);
    }
    kTag.info(operation, CLString::format(u"Setting max log size to %d MiB", size));
    return CLStatusCode();
}

CLStatusCode LoggerManager::Stop()
{
    return CLStatusCode();
}

CLString LoggerManager::GetLogFilePath() const
{
    auto *sink = static_cast<SwitchableFileSink *>(m_fileSink);
    return sink ? sink->path() : CLString();
}

CLString LoggerManager::ResolveLogFile(const CLString &folder) const
{
    const CLString &appData = m_communicator->GetAppDataDir();
    if (folder.isEmpty())
        return LogFilePath(appData);
    CLString resolved;
    if (folder.startsWith(kAppDataDirVariable, true)) {
        resolved = CLString::format(u"%s/%s", appData,
            folder.getSubstring(kAppDataDirVariableLength, folder.length() - kAppDataDirVariableLength));
    } else if (QDir::isRelativePath(folder.toQString())) {
        // Never the working directory.
        resolved = CLString::format(u"%s/%s", appData, folder);
    } else {
        resolved = folder;
    }

    // A folder from the operator's or the remote settings stays among the
    // user's own folders: the file the system will open is checked, with the
    // links on its way followed, and that very path is made and opened.
    const QString clean = QDir::cleanPath(resolved.toQString());
    if (!IsWithin(clean, appData.toQString()) && !IsWithin(clean, QDir::homePath()))
        return CLString();
    const QString file = SystemTarget(LogFilePath(resolved).toQString());
    if (file.isEmpty()
        || (!IsWithin(file, CanonicalRoot(appData.toQString())) && !IsWithin(file, CanonicalRoot(QDir::homePath()))))
        return CLString();
    if (!QDir().mkpath(QFileInfo(file).path()))
        return CLString();
    return CLString(file);
}

void LoggerManager::ConfigureFileLogger(const CLString &folder, int sizeMiB)
{
    static const CLString operation(u"LoggerManager::ConfigureFileLogger");
    auto *sink = static_cast<SwitchableFileSink *>(m_fileSink);
    if (sink && sink->hasFile() && folder.isEmpty() && sizeMiB == kDefaultSizeMiB)
        return;
    if (!m_communicator)
        return;

    if (!sink) {
        // A sink an earlier logger manager left behind (closed) is taken up again.
        sink = dynamic_cast<SwitchableFileSink *>(Logger::instance()->findLogger(CLString(kSinkName)));
        if (!sink) {
            sink = new (std::nothrow) SwitchableFileSink;
            // The Logger deletes a sink it refuses.
            if (!sink || !Logger::instance()->addLogger(sink))
                return;
        }
        m_fileSink = sink;
    }

    const int64_t maxSize = static_cast<int64_t>(sizeMiB) << 20;
    const CLString logFile = ResolveLogFile(folder);
    if (!logFile.isEmpty() && sink->open(logFile, maxSize))
        return;
    const CLString &appData = m_communicator->GetAppDataDir();
    const bool opened = sink->open(LogFilePath(appData), maxSize);
    // Logged after the sink is back, so that the line reaches the file.
    if (!folder.isEmpty()) {
        kTag.warning(operation, CLString::format(u"Log folder '%s' cannot be used, logging to '%s'", folder, appData));
    }
    if (!opened)
        kTag.error(operation, CLString::format(u"Cannot open the log file in '%s'", appData));
}
