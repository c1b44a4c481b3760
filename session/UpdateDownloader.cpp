#include "UpdateDownloader.h"

#include "CLOutputStream.h"
#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "DNSResolver.h"
#include "DownloadProgressEvent.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HiddenCharacters.h"
#include "InstallerSignature.h"
#include "LogTag.h"
#include "NetworkHelpers.h"
#include "PrivateFolder.h"
#include "Service.h"
#include "UpdateDownloaderEvent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> UpdateDownloader::s_lastId {0};

namespace {

const LogTag kTag(u"UpdateDownloader");

// Less than 1 byte per second for this long ends a transfer.
constexpr int kStallLimitMs = 20000;
// Room for the answer's head on top of the body's limit.
constexpr int64_t kHeadAllowance = 64 * 1024;

QByteArray pathBytes(const CLString &path)
{
    return QFile::encodeName(path.toQString());
}

bool isSuccessCode(int code)
{
    return code >= 200 && code <= 299;
}

// A Content-Length of base-10 digits only; 0 when missing or anything else.
int64_t contentLength(const HTTPResponse &response)
{
    const QString text = response.header(CLString(u"content-length")).toQString().trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok && value >= 0 && !text.startsWith(QLatin1Char('+')) ? value : 0;
}

// Makes a folder of the user's own (0700), or checks that an existing one is
// a real folder (not a link) owned by the user and closed to others.
bool ensurePrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) == 0;
}

// Removes the folders of earlier downloads (their installers were started or
// abandoned); links are removed, never followed.
void removeOldDownloads(const QString &updates)
{
    const QDir folder(updates);
    const QFileInfoList entries = folder.entryInfoList(
        {QStringLiteral("download-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace

// Writes the installer's body through its downloader, which counts and checks it.
class UpdateDownloader::InstallerStream : public CLOutputStream
{
public:
    explicit InstallerStream(UpdateDownloader *owner)
        : m_owner(owner)
    { }

    bool write(uint8_t byte) override { return m_owner->Receive(&byte, 1); }
    bool write(const void *data, int count) override { return m_owner->Receive(data, count); }
    bool write(const CLBuffer &bytes) override
    {
        return bytes.length() <= INT32_MAX && m_owner->Receive(bytes.data(), int(bytes.length()));
    }
    bool flush() override { return true; }
    bool close() override { return true; }

private:
    UpdateDownloader *m_owner;
};

// The detached signature, fetched into memory beside the installer.
class UpdateDownloader::SignatureFetch final : public HTTPRequest::Callback
{
public:
    SignatureFetch(UpdateDownloader *owner, HTTPSession &session)
        : request(session)
        , m_owner(owner)
        , m_sink(&bytes)
    {
        request.setCallback(this);
    }

    bool start(const CLString &url) { return request.getAsync(url, &m_sink); }

    void onRequestCompleted(const HTTPResponse &response) override
    {
        m_owner->TransferEnded(false, response.isSuccess() && isSuccessCode(response.httpCode()));
    }

    HTTPRequest request;
    CLBuffer bytes;

private:
    UpdateDownloader *m_owner;
    CLBufferOutputStream m_sink;
};

UpdateDownloader::UpdateDownloader(Communicator *communicator)
    : m_id(++s_lastId)
    , m_communicator(communicator)
    , m_publicKey(InstallerSignature::builtInPublicKey())
{
    if (m_communicator) {
        const CLString agent = HTTPHelper::UserAgent(m_communicator->GetUserAgent());
        m_session.setUserAgent(agent);
        m_signatureSession.setUserAgent(agent);
    }
}

UpdateDownloader::~UpdateDownloader()
{
    {
        std::lock_guard<std::mutex> start(m_startLock);
        m_destroying = true;
    }
    m_stopLookup = true;
    if (m_lookup.joinable())
        m_lookup.join();
    // A transfer the HTTP layer could not take out of its loop may still call
    // back, so neither it nor what it writes to can be freed then.
    bool released = true;
    if (m_signature) {
        if (m_signature->request.cancel())
            delete m_signature;
        else
            released = false;
    }
    if (m_request) {
        if (m_request->cancel())
            delete m_request;
        else
            released = false;
    }
    if (released)
        delete m_stream;
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_launched)
        RemoveDownload();
}

bool UpdateDownloader::StartDownloadUpdate()
{
    static const CLString operation(u"UpdateDownloader::StartDownloadUpdate");
    if (!m_communicator || m_lookup.joinable())
        return false;
    ConfigurationValues *configuration = m_communicator->GetService<ConfigurationValues>(kConfigurationServiceId);
    CLString url;
    if (!configuration || configuration->GetStringValue(CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url) != 0 || url.isEmpty())
        return false;

    // A URL with a path, fetched over TLS only: the installer it names is
    // started on this machine.
    const QString text = url.toQString();
    const int lastSlash = text.lastIndexOf(QLatin1Char('/'));
    const QUrl parsed(text, QUrl::StrictMode);
    if (lastSlash < 0 || (text.startsWith(QLatin1String("http://")) && lastSlash == 6)
        || (text.startsWith(QLatin1String("https://")) && lastSlash == 7) || !parsed.isValid()
        || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) {
        kTag.error(operation, CLString::format(u"Invalid download URL: '%s'", url));
        return false;
    }
    CLString fileName;
    if (!urlDecode(CLString(text.mid(lastSlash + 1)), fileName) || !IsSafeFileName(fileName)) {
        kTag.error(operation, CLString::format(u"Invalid download URL: '%s'", url));
        return false;
    }

    if (!MakeDownloadFolder())
        return false;
    m_fileName = fileName;
    m_filePath = m_folder + CLString(u"/") + fileName;
    m_fd = ::open(pathBytes(m_filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        RemoveDownload();
        return false;
    }
    m_downloadUrl = url;

    // The program's own resolver may know the host, after seconds when its
    // name server is silent: the lookup and the transfers' start wait on a
    // thread of their own, never on the caller's.
    m_lookup = std::thread([this, parsed] { LookUpAndStart(parsed); });
    return true;
}

void UpdateDownloader::LookUpAndStart(const QUrl &parsed)
{
    static const CLString operation(u"UpdateDownloader::StartDownloadUpdate");
    // The URL keeps the name, so that the certificate is checked against it.
    const CLString host(parsed.host());
    CLString address;
    DNSResolver resolver;
    resolver.setStopFlag(&m_stopLookup);
    const bool resolved = resolver.Resolve(host, address) && !address.isEmpty();
    std::lock_guard<std::mutex> start(m_startLock);
    if (m_destroying)
        return;
    if (!resolved && !m_cancelled)
        kTag.warning(operation, CLString::format(u"Unable to resolve domain %s!", host));
    if (!resolved || m_cancelled || !StartTransfers(parsed, host, address)) {
        {
            std::lock_guard<std::mutex> locker(m_lock);
            if (m_done)
                return;
            m_done = true;
        }
        PostOutcome(false);
    }
}

bool UpdateDownloader::StartTransfers(const QUrl &parsed, const CLString &host, const CLString &address)
{
    static const CLString operation(u"UpdateDownloader::StartDownloadUpdate");
    ConfigurationValues *configuration = m_communicator->GetService<ConfigurationValues>(kConfigurationServiceId);
    CLString caFile;
    if (configuration)
        configuration->GetStringValue(CM_PROP_NETWORK_CURL_CAINFO, caFile);
    const int port = parsed.port(443);
    m_stream = new InstallerStream(this);
    m_request = new HTTPRequest(m_session);
    m_signature = new SignatureFetch(this, m_signatureSession);
    HTTPRequest *requests[] = {m_request, &m_signature->request};
    for (HTTPRequest *request : requests) {
        request->setLowSpeedTimeout(kStallLimitMs);
        request->setVerifyPeer(true, caFile);
        request->setVerifyHost(true);
        if (address != host)
            request->setResolvedAddress(host, port, address);
    }
    m_request->setCallback(this);
    m_request->setMaxResponseSize(kMaxInstallerBytes + kHeadAllowance);
    m_signature->request.setMaxResponseSize(kMaxSignatureBytes + kHeadAllowance);

    // The signature sits beside the installer: ".sig" on the path, the query
    // kept, the fragment (never sent) dropped.
    QUrl signatureUrl(parsed);
    signatureUrl.setPath(parsed.path(QUrl::FullyEncoded) + QLatin1String(".sig"), QUrl::TolerantMode);
    signatureUrl.setFragment(QString());
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_transfersRunning = 2;
    }
    if (!m_signature->start(CLString(signatureUrl.toString(QUrl::FullyEncoded)))) {
        std::lock_guard<std::mutex> locker(m_lock);
        m_transfersRunning = 0;
        return false;
    }
    if (!m_request->getAsync(m_downloadUrl, m_stream)) {
        // The installer's transfer never ends, so the signature's end reports nothing.
        m_signature->request.cancel();
        return false;
    }
    kTag.debug(operation, CLString::format(u"Downloading '%s'", m_downloadUrl));
    return true;
}

bool UpdateDownloader::CancelDownload()
{
    std::lock_guard<std::mutex> start(m_startLock);
    if (!m_lookup.joinable())
        return false;
    // A lookup under way ends at once and reports the failure itself.
    m_cancelled = true;
    m_stopLookup = true;
    if (m_request) {
        m_request->cancel();
        m_signature->request.cancel();
    }
    return true;
}

bool UpdateDownloader::PauseDownload()
{
    std::lock_guard<std::mutex> start(m_startLock);
    return m_request && m_request->pause();
}

bool UpdateDownloader::ResumeDownload()
{
    std::lock_guard<std::mutex> start(m_startLock);
    return m_request && m_request->resume();
}

bool UpdateDownloader::LaunchInstaller()
{
    static const CLString operation(u"UpdateDownloader::LaunchInstaller");
    QByteArray signature;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!m_done || !m_succeeded || m_launched)
            return false;
        signature = QByteArray(reinterpret_cast<const char *>(m_signature->bytes.data()),
            static_cast<int>(m_signature->bytes.length()));
    }
    // One open file is checked, verified, made executable and started: what
    // its path names meanwhile makes no difference.
    const QByteArray path = pathBytes(m_filePath);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened
    {
    };
    const bool own = fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
        && (opened.st_mode & 022) == 0;
    if (!own || !InstallerSignature::verifyDescriptor(fd, signature, m_publicKey)) {
        if (fd >= 0)
            ::close(fd);
        kTag.warning(operation, u"The installer's signature does not check out: not started");
        return false;
    }
    const bool started = ::fchmod(fd, 0700) == 0 && StartFileDetached(fd, m_folder);
    ::close(fd);
    if (!started) {
        kTag.warning(operation, u"The installer could not be started");
        return false;
    }
    std::lock_guard<std::mutex> locker(m_lock);
    m_launched = true;
    return true;
}

bool UpdateDownloader::StartFileDetached(int fd, const CLString &folder)
{
    // Through the process's own link to the open file, which the kernel
    // starts whatever its name now holds. The child keeps the descriptor
    // across the start: a script's interpreter opens its file by that link.
    const int inherited = ::fcntl(fd, F_DUPFD, 3);
    if (inherited < 0)
        return false;
    const bool started
        = QProcess::startDetached(QStringLiteral("/proc/self/fd/%1").arg(inherited), QStringList(), folder.toQString());
    ::close(inherited);
    return started;
}

void UpdateDownloader::onResponseHeaders(const HTTPResponse &response)
{
    m_answerAccepted = false;
    m_totalBytes = 0;
    m_receivedBytes = 0;
    m_lastPercent = 0;
    if (!isSuccessCode(response.httpCode()))
        return;
    m_totalBytes = contentLength(response);
    if (m_totalBytes > kMaxInstallerBytes) {
        kTag.warning(u"UpdateDownloader::onResponseHeaders",
            CLString::format(u"The installer announces %s bytes, more than accepted",
                CLString(QString::number(m_totalBytes))));
        return;
    }
    m_answerAccepted = true;
}

bool UpdateDownloader::Receive(const void *data, int count)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_transfersRunning < 2 && !m_signatureOk)
            return false; // the signature is missing: the installer is of no use
    }
    if (!m_answerAccepted || m_writeFailed || count < 0 || m_fd < 0)
        return false;
    if (m_receivedBytes + count > kMaxInstallerBytes)
        return false;
    const char *bytes = static_cast<const char *>(data);
    for (int written = 0; written < count;) {
        const ssize_t n = ::write(m_fd, bytes + written, size_t(count - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeFailed = true;
            return false;
        }
        written += int(n);
    }
    m_receivedBytes += count;
    const int percent = m_totalBytes ? static_cast<int>(m_receivedBytes * 100 / m_totalBytes) : 0;
    if (percent > m_lastPercent) {
        m_lastPercent = percent;
        m_communicator->GetEventDispatcher()->Post(DownloadProgressEvent(m_totalBytes, m_receivedBytes));
    }
    return true;
}

void UpdateDownloader::onRequestCompleted(const HTTPResponse &response)
{
    bool success = response.isSuccess() && isSuccessCode(response.httpCode()) && !m_writeFailed
        && (m_totalBytes == 0 || m_receivedBytes == m_totalBytes);
    if (m_fd >= 0) {
        // A full disk may only show when the last bytes reach it.
        if (::fsync(m_fd) != 0)
            success = false;
        if (::close(m_fd) != 0)
            success = false;
        m_fd = -1;
    }
    TransferEnded(true, success);
}

void UpdateDownloader::TransferEnded(bool installer, bool success)
{
    bool succeeded = false;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        (installer ? m_installerOk : m_signatureOk) = success;
        if (--m_transfersRunning > 0 || m_done)
            return;
        m_done = true;
        m_succeeded = succeeded = m_installerOk && m_signatureOk;
    }
    PostOutcome(succeeded);
}

void UpdateDownloader::PostOutcome(bool succeeded)
{
    if (!succeeded)
        ::unlink(pathBytes(m_filePath).constData());
    if (m_communicator)
        m_communicator->GetEventDispatcher()->Post(UpdateDownloaderEvent(succeeded, m_id));
}

bool UpdateDownloader::MakeDownloadFolder()
{
    const CLString &appData = m_communicator->GetAppDataDir();
    if (appData.isEmpty())
        return false;
    // Checked as written, links and all: every later step uses this very path.
    if (!PrivateFolder::nobodyElseCanChange(pathBytes(appData).constData())) {
        kTag.warning(u"UpdateDownloader::MakeDownloadFolder",
            u"The data folder or a folder above it can be changed by other users: no download");
        return false;
    }
    const QByteArray updates = pathBytes(appData + CLString(u"/updates"));
    if (!ensurePrivateFolder(updates))
        return false;
    removeOldDownloads(QFile::decodeName(updates));
    QByteArray pattern = updates + "/download-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    m_folder = CLString(QFile::decodeName(pattern));
    return true;
}

void UpdateDownloader::RemoveDownload()
{
    if (!m_filePath.isEmpty())
        ::unlink(pathBytes(m_filePath).constData());
    if (!m_folder.isEmpty())
        ::rmdir(pathBytes(m_folder).constData());
}

bool UpdateDownloader::IsSafeFileName(const CLString &name)
{
    const QString text = name.toQString();
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..")
        && !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char(':'))
        && !HiddenCharacters::holdsAny(text) && pathBytes(name).size() <= NAME_MAX;
}
