#pragma once

#include "CLBuffer.h"
#include "CLBufferOutputStream.h"
#include "CLString.h"
#include "HTTPRequest.h"
#include "HTTPSession.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class Communicator;

// Downloads the installer of an offered update (CM_PROP_CONF_MANAGEMENT_UPDATE_URL)
// with its detached signature (".sig" added to the URL's path, its query
// kept), reports progress as
// DownloadProgressEvents and the outcome as one UpdateDownloaderEvent, and
// starts the installer once its signature checks out. The update panel makes
// one downloader per attempt.
//
// The installer goes into a folder of the user's own, made fresh for the
// attempt (mode 0700) under the program's data folder, as a file created
// anew (never through a link); a data folder that other users can change, or
// that lies under such a folder or is reached through a link that lies in one,
// is refused. The installer started is the file whose signature was checked
// (started through its open descriptor), not whatever its path names then. A new attempt removes the folders
// of earlier ones. Only https URLs are fetched, with the
// server's certificate and name checked; a failed, cancelled, cut-short or
// oversized transfer removes what was written. The folder is removed with the
// downloader unless the installer was started from it.
//
// Threads: StartDownloadUpdate, CancelDownload, LaunchInstaller and the
// destructor run on one thread (the GUI's). The lookup thread starts the
// transfers under m_startLock, which cancel, pause and resume take too; the
// destructor ends the lookup (at once, by its stop flag) and joins it. The
// transfers report on their sessions' threads: the installer's byte counters
// belong to its thread, and m_lock joins the two completions into one outcome.
class UpdateDownloader : public HTTPRequest::Callback
{
public:
    // The largest installer accepted; an answer announcing more is refused
    // before anything is written.
    static constexpr int64_t kMaxInstallerBytes = 1024LL * 1024 * 1024;
    // The largest signature file accepted.
    static constexpr int64_t kMaxSignatureBytes = 4096;

    explicit UpdateDownloader(Communicator *communicator);
    ~UpdateDownloader();
    UpdateDownloader(const UpdateDownloader &) = delete;
    UpdateDownloader &operator=(const UpdateDownloader &) = delete;

    // True when the download is under way: the host's lookup, then the
    // transfers, on a thread of this object's; the outcome follows as an event
    // (a failure for a host that does not resolve). False, with nothing
    // started, for a missing or unusable URL or a file that cannot be made.
    bool StartDownloadUpdate();
    // Ends the lookup or cancels the running transfers, which end with one
    // failure event. True whenever a download was started.
    bool CancelDownload();
    bool PauseDownload();
    bool ResumeDownload();
    // Checks the downloaded file's signature and starts it, detached, with no
    // arguments. False, with nothing started, before a successful download or
    // when the signature does not check out.
    bool LaunchInstaller();

    // Starts the file open as fd, detached, in folder and with no arguments:
    // that very file, whatever its path names by then. False when it could
    // not be started.
    static bool StartFileDetached(int fd, const CLString &folder);

    // The public key signatures are checked against (32 raw bytes); the
    // build's own key unless replaced.
    void SetPublicKey(const QByteArray &publicKey) { m_publicKey = publicKey; }
    // Tells this downloader's outcome event from those of others (never 0).
    int GetId() const { return m_id; }
    // The file being written; empty before a start.
    const CLString &GetFilePath() const { return m_filePath; }

    void onResponseHeaders(const HTTPResponse &response) override;
    void onRequestCompleted(const HTTPResponse &response) override;

private:
    class SignatureFetch;
    class InstallerStream;

    // Body bytes from the installer's transfer; false stops it.
    bool Receive(const void *data, int count);
    // One of the two transfers ended; posts the outcome once both have.
    void TransferEnded(bool installer, bool success);
    // The one outcome event; a failure first removes the partial file.
    void PostOutcome(bool succeeded);
    // On the lookup thread: the host's address, then the transfers; a failure
    // of either is reported as the outcome.
    void LookUpAndStart(const QUrl &parsed);
    // Starts both transfers; false when neither runs.
    bool StartTransfers(const QUrl &parsed, const CLString &host, const CLString &address);
    bool MakeDownloadFolder();
    void RemoveDownload();
    static bool IsSafeFileName(const CLString &name);

    static std::atomic<int> s_lastId;
    const int m_id;
    Communicator *m_communicator;
    CLString m_downloadUrl;
    CLString m_fileName;
    CLString m_folder;
    CLString m_filePath;
    HTTPSession m_session;
    HTTPSession m_signatureSession;
    HTTPRequest *m_request = nullptr;
    SignatureFetch *m_signature = nullptr;
    InstallerStream *m_stream = nullptr;
    int m_fd = -1;
    QByteArray m_publicKey;

    // Installer transfer thread only.
    int64_t m_totalBytes = 0;
    int64_t m_receivedBytes = 0;
    int m_lastPercent = 0;
    bool m_answerAccepted = false;
    bool m_writeFailed = false;

    std::thread m_lookup;
    std::atomic<bool> m_stopLookup {false};
    std::mutex m_startLock;
    bool m_cancelled = false; // m_startLock
    bool m_destroying = false; // m_startLock

    std::mutex m_lock;
    int m_transfersRunning = 0;
    bool m_installerOk = false;
    bool m_signatureOk = false;
    bool m_done = false;
    bool m_succeeded = false;
    bool m_launched = false;
};
