/*
 * Runs the update downloader against TLS servers on the loopback interface and checks what it
 * fetches, leaves on disk and starts. A typical test puts an installer URL in the configuration,
 * starts a download and waits on a recording listener for the outcome event before it looks at
 * files, requests and return values. The verdict comes in two stages: the outcome event tells
 * whether installer and signature both arrived, while the signature is judged against the file at
 * launch. Installers are small scripts that write a marker file, so the marker shows whether one
 * really ran. Listener and downloaders use the fixture's communicator and have to be gone before
 * it is.
 */
#include "UpdateDownloader.h"
#include "ConfigurationProperties.h"
#include "DNSResolver.h"
#include "SipCoordinator.h"

#include "Communicator.h"
#include "DownloadProgressEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "FakeCoreServices.h"
#include "InstallerSignature.h"
#include "InstallerSigningKey.h"
#include "LoopbackHttpServer.h"
#include "ResolverFixture.h"
#include "ScopedEnvironment.h"
#include "TestCertificateAuthority.h"
#include "UpdateDownloaderEvent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

// Every progress and outcome event, from whichever thread posted it.
class DownloadEvents : public EventListener
{
public:
    // The records start empty, so a test that loops over cases makes a new instance for each case
    // and needn't separate its events from those of earlier cases.
    explicit DownloadEvents(EventDispatcher *dispatcher)
        : m_dispatcher(dispatcher)
    {
        m_dispatcher->Subscribe(this, DownloadProgressEvent::Type);
        m_dispatcher->Subscribe(this, UpdateDownloaderEvent::Type);
    }
    ~DownloadEvents() override
    {
        // The destructor still calls the dispatcher, so a listener has to be destroyed before the
        // communicator that the dispatcher came from.
        m_dispatcher->Unsubscribe(this, DownloadProgressEvent::Type);
        m_dispatcher->Unsubscribe(this, UpdateDownloaderEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (event.GetType() == UpdateDownloaderEvent::Type) {
            m_outcomes.push_back(UpdateDownloaderEvent(event).IsSuccess());
        } else {
            // With two subscribed types, whatever is not an outcome is progress. A third
            // subscription would need its own branch here.
            DownloadProgressEvent progress(event);
            m_progress.emplace_back(progress.GetTotal(), progress.GetReceived());
        }
        // Both waits share this condition variable and test different vectors, so all waiters are
        // woken and each checks its own condition again.
        m_changed.notify_all();
    }

    // count is the total recorded since construction, not the number of new outcomes. With one
    // outcome already recorded, a wait for 1 returns at once, and a wait for the next one has to
    // pass 2. The result is false on a timeout.
    bool waitForOutcome(int timeoutMs = 15000, size_t count = 1)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(
            locker, std::chrono::milliseconds(timeoutMs), [&] { return m_outcomes.size() >= count; });
    }
    // Returns at once if progress was recorded earlier, even by a previous download, so it marks
    // the middle of a transfer only for the first download an instance watches.
    bool waitForProgress(int timeoutMs = 15000)
    {
        std::unique_lock<std::mutex> locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] { return !m_progress.empty(); });
    }
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::vector<bool> outcomes() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_outcomes;
    }
    std::vector<std::pair<int64_t, int64_t>> progress() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_progress;
    }

private:
    EventDispatcher *m_dispatcher;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<bool> m_outcomes;
    // Each pair is the announced total first, then the bytes received so far.
    std::vector<std::pair<int64_t, int64_t>> m_progress;
};

Response answer(int status, const std::string &body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// Gives each test its own temporary home, certificate authority, signing key and running
// communicator. home is declared first and so is removed last, after the objects that work with
// files below it.
class UpdateDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const std::string caFile = home.filePath(QStringLiteral("ca.pem")).toStdString();
        ASSERT_TRUE(authority.writeCertificate(caFile));
        // serve() presents this certificate. A test that uses another host name has to replace
        // issued before it calls serve().
        issued = authority.issue("localhost", {"localhost"});
        useDataHome(home.path());
    }

    // A core whose data folder lies in folder, as written.
    void useDataHome(const QString &folder)
    {
        // The listener goes first because its destructor unsubscribes at the communicator's
        // dispatcher. The old environment scope is ended explicitly before the new one is made: a
        // plain assignment would construct the new scope first and destroy the old one after it.
        events.reset();
        communicator.reset();
        dataHome.reset();
        dataHome = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", QFile::encodeName(folder));
        // The communicator receives the addresses of argc and argv and outlives this call, so they
        // are static rather than locals.
        static char program[] = "lumadesk";
        static char *argv[] = {program, nullptr};
        static int argc = 1;
        communicator = std::make_unique<Communicator>(
            &argc, argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1"), &services);
        ASSERT_TRUE(communicator->Initialize().isSuccess());
        events = std::make_unique<DownloadEvents>(communicator->GetEventDispatcher());
        // Makes transfers trust the test authority, without which the certificates of the loopback
        // servers would not verify.
        services.configuration->Set(CM_PROP_NETWORK_CURL_CAINFO, home.filePath(QStringLiteral("ca.pem")));
    }
    void TearDown() override
    {
        events.reset();
        communicator.reset();
    }

    // A TLS server answering the installer and its signature through the handlers.
    std::unique_ptr<LoopbackHttpServer> serve(
        LoopbackHttpServer::Handler installer, LoopbackHttpServer::Handler signature)
    {
        // Requests are told apart by the last four characters of the target, query included, so
        // "/setup.sh.sig?x=y" would go to the installer handler. The length check comes first
        // because size() - 4 would wrap around for a shorter target. The handlers are copied into
        // the server, but what they capture by reference must outlive it, which is why tests
        // declare the body before the server.
        auto server = std::make_unique<LoopbackHttpServer>([=](const Request &request) {
            return request.target.size() > 4 && request.target.compare(request.target.size() - 4, 4, ".sig") == 0
                ? signature(request)
                : installer(request);
        });
        // An ASSERT can't be used here, since it returns without a value and this function returns
        // one.
        EXPECT_TRUE(server->startTls(issued.certificatePem, issued.keyPem));
        return server;
    }

    // StartDownloadUpdate takes no argument, so the configuration is how a test hands over the
    // URL.
    void offer(const std::string &url)
    {
        services.configuration->Set(CM_PROP_CONF_MANAGEMENT_UPDATE_URL, QString::fromStdString(url));
    }

    // Replaces the public key with that of the fixture's key pair, so what key.sign() produces is
    // accepted. The result holds the raw communicator pointer and must be destroyed before
    // useDataHome() or TearDown() drops the communicator.
    std::unique_ptr<UpdateDownloader> downloader()
    {
        auto made = std::make_unique<UpdateDownloader>(communicator.get());
        made->SetPublicKey(key.publicKey());
        return made;
    }

    // Lists what downloads left behind, hidden entries included. A folder that doesn't exist also
    // gives an empty list. The path starts at home, so after useDataHome() with some other folder
    // this does not show the downloads made there.
    QStringList downloadFolders() const
    {
        return QDir(home.filePath(QStringLiteral("Kestrane Lumadesk/updates")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir home;
    std::unique_ptr<ScopedEnvironment> dataHome;
    FakeCoreServices services;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<DownloadEvents> events;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    InstallerSigningKey key;
};

// The script proves that it ran by creating marker. Signatures cover the exact bytes, so a test
// has to sign the same string that it serves.
std::string installerScript(const QString &marker)
{
    return "#!/bin/sh\necho installed > '" + marker.toStdString() + "'\n";
}

// A launched installer runs as a separate process, so its marker appears some time after the
// launch returns. This polls 500 times at 10 ms, about 5 seconds, and the last check decides.
bool waitForFile(const QString &path)
{
    for (int i = 0; i < 500 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return QFile::exists(path);
}

} // namespace

TEST_F(UpdateDownloaderTest, AnUnusableUrlStartsNothing)
{
    LoopbackHttpServer server([](const Request &) { return answer(200, "x"); });
    ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
    const std::string base = server.url("", "localhost");
    const std::string plain = "http://localhost:" + std::to_string(server.port());
    // The name of the local file comes from the decoded last part of the path, so the escapes
    // matter: "/..%2Fsetup.bin" decodes to "../setup.bin", which would leave the download folder,
    // and "/%2E%2E" decodes to "..". The other cases have no file name, a scheme other than https,
    // a broken escape, a separator, colon or control character in the name, or a name of 300
    // characters.
    const std::string cases[] = {
        "",
        "https://localhost",
        base + "/",
        plain + "/setup.bin", // installers come over TLS only
        "ftp://localhost/setup.bin",
        base + "/..%2Fsetup.bin",
        base + "/a%2Fb",
        base + "/a%5Cb",
        base + "/%2E%2E",
        base + "/.",
        base + "/a%3Ab",
        base + "/set%0Aup.bin",
        base + "/set%E2%80%AEup.bin", // a direction mark
        base + "/bad%zz",
        base + "/" + std::string(300, 'a'),
    };
    for (const std::string &url : cases) {
        SCOPED_TRACE(url);
        offer(url);
        auto attempt = downloader();
        // With nothing started there is also nothing to cancel or launch, and no folder may have
        // been created for the attempt.
        EXPECT_FALSE(attempt->StartDownloadUpdate());
        EXPECT_FALSE(attempt->CancelDownload());
        EXPECT_FALSE(attempt->LaunchInstaller());
        EXPECT_TRUE(downloadFolders().isEmpty()) << downloadFolders().join(u',').toStdString();
    }
    // The refusal comes before any network access and is told by the return value alone, without
    // an outcome event.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(events->outcomes().empty());
}

TEST_F(UpdateDownloaderTest, ASignedInstallerArrivesWithProgressAndStarts)
{
    const QString marker = home.filePath(QStringLiteral("marker"));
    // Long enough for the progress to come in several events.
    const std::string body = installerScript(marker) + "# " + std::string(300000, 'x') + "\n";
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    // The "%20" is decoded for the local file, which is why the path below ends in "Lumadesk
    // Setup.sh" with a space.
    offer(server->url("/releases/Lumadesk%20Setup.sh", "localhost"));

    auto attempt = downloader();
    ASSERT_TRUE(attempt->StartDownloadUpdate());
    ASSERT_TRUE(events->waitForOutcome());
    EXPECT_EQ(events->outcomes(), std::vector<bool> {true});
    EXPECT_TRUE(attempt->GetFilePath().toQString().endsWith(QLatin1String("/Lumadesk Setup.sh")));

    // Read straight after the outcome, so this also requires that the last progress event is
    // delivered before the outcome event.
    const auto progress = events->progress();
    ASSERT_FALSE(progress.empty());
    // Progress is thinned out, not sent for each piece received: with a body of over 300000 bytes,
    // 100 events mean steps of more than 3000 bytes on average.
    EXPECT_LE(progress.size(), 100u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].first, int64_t(body.size()));
        // Strictly greater, so the same amount is never reported twice in a row.
        if (i) {
            EXPECT_GT(progress[i].second, progress[i - 1].second);
        }
    }
    // The thinning must not swallow the last step, or a progress display would stop short of the
    // end.
    EXPECT_EQ(progress.back().second, int64_t(body.size()));

    QFile file(attempt->GetFilePath().toQString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), body);
    // Neither the group nor others may read the downloaded file.
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    ASSERT_TRUE(attempt->LaunchInstaller());
    EXPECT_TRUE(waitForFile(marker));
    EXPECT_FALSE(attempt->LaunchInstaller()) << "started once";
}

// The signature is fetched from the installer's path plus ".sig", with the
// installer's query and without its fragment.
TEST_F(UpdateDownloaderTest, TheSignatureSitsBesideTheInstallersPath)
{
    const std::string body = "#!/bin/sh\n";
    struct Case
    {
        const char *name;
        const char *path;
        const char *signature;
    } cases[] = {
        {"query", "/setup.sh?channel=stable", "/setup.sh.sig?channel=stable"},
        {"fragment", "/setup.sh#latest", "/setup.sh.sig"},
        {"both", "/a%20b/setup.sh?v=2&x=y#top", "/a%20b/setup.sh.sig?v=2&x=y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // serve() can't be used, as it looks for ".sig" at the end of the target, where these
        // cases have a query. Here the signature is given for the exact expected target, and
        // another target containing ".sig" gets a 404, so a wrongly built URL shows up as a failed
        // outcome.
        LoopbackHttpServer server([&](const Request &request) {
            if (request.target == c.signature)
                return answer(200, key.sign(body));
            return request.target.find(".sig") == std::string::npos ? answer(200, body) : answer(404, "");
        });
        ASSERT_TRUE(server.startTls(issued.certificatePem, issued.keyPem));
        offer(server.url(c.path, "localhost"));
        auto seen = std::make_unique<DownloadEvents>(communicator->GetEventDispatcher());
        auto attempt = downloader();
        ASSERT_TRUE(attempt->StartDownloadUpdate());
        ASSERT_TRUE(seen->waitForOutcome());
        EXPECT_EQ(seen->outcomes(), std::vector<bool> {true});
    }
}

// Separates a download that fails from one that arrives but may not start. A missing signature
// file fails the download itself. A signature that arrives but doesn't fit still gives a
// successful outcome, and only the launch refuses it.
TEST_F(UpdateDownloaderTest, OnlyAnInstallerWithAValidSignatureStarts)
{
    const QString marker = home.filePath(QStringLiteral("marker"));
    const std::string body = installerScript(marker);
    InstallerSigningKey otherKey;
    struct Case
    {
        const char *name;
        int signatureStatus;
        std::string signature;
        bool tamper;
        // The expected value of the outcome event; the launch is refused in all the cases.
        bool downloaded;
    } cases[] = {
        {"no signature", 404, "", false, false},
        {"signed by another key", 200, otherKey.sign(body), false, true},
        {"malformed signature", 200, "not a signature", false, true},
        {"signature of another file", 200, key.sign(body + " "), false, true},
        {"file changed after the download", 200, key.sign(body), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serve([&](const Request &) { return answer(200, body); },
            [&](const Request &) { return answer(c.signatureStatus, c.signature); });
        offer(server->url("/setup.sh", "localhost"));
        auto seen = std::make_unique<DownloadEvents>(communicator->GetEventDispatcher());
        auto attempt = downloader();
        ASSERT_TRUE(attempt->StartDownloadUpdate());
        ASSERT_TRUE(seen->waitForOutcome());
        EXPECT_EQ(seen->outcomes(), std::vector<bool> {c.downloaded});
        // The lengthened file is still a script that would run and write the marker, so the
        // refusal shows that the launch checks the file as it is now, not as it was when it
        // arrived.
        if (c.tamper) {
            QFile file(attempt->GetFilePath().toQString());
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("\necho tampered\n");
        }
        EXPECT_FALSE(attempt->LaunchInstaller());
        // Gives a wrongly started script time to write its marker before its absence is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST_F(UpdateDownloaderTest, AFailedTransferReportsOneFailureAndLeavesNoFile)
{
    const std::string body(1000, 'b');
    struct Case
    {
        const char *name;
        Response installer;
    } cases[] = {
        {"not found", answer(404, "<html>no such file</html>")},
        {"server error", answer(500, "")},
        {"redirected", answer(302, "", {{"Location", "https://localhost/elsewhere.sh"}})},
        {"cut short",
            [&] {
                // Announces 1000 bytes, sends 400 and closes, so the end of the connection must
                // not pass for the end of the file.
                Response response = answer(200, body.substr(0, 400), {{"Content-Length", "1000"}});
                response.closeAfterAnswer = true;
                return response;
            }()},
        {"announces more than accepted",
            [&] {
                // The body stops after 100 bytes with the connection left open, so the failure has
                // to come from the announced size of 5000000000. A downloader that waited for the
                // data would hang here.
                Response response = answer(200, body, {{"Content-Length", "5000000000"}});
                response.stallAfterBodyBytes = 100;
                return response;
            }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serve(
            [&](const Request &) { return c.installer; }, [&](const Request &) { return answer(200, key.sign(body)); });
        offer(server->url("/setup.sh", "localhost"));
        auto seen = std::make_unique<DownloadEvents>(communicator->GetEventDispatcher());
        auto attempt = downloader();
        ASSERT_TRUE(attempt->StartDownloadUpdate());
        ASSERT_TRUE(seen->waitForOutcome());
        // Leaves time for a second outcome event to arrive, which the comparison with exactly one
        // failure would then catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(seen->outcomes(), std::vector<bool> {false});
        EXPECT_FALSE(QFile::exists(attempt->GetFilePath().toQString()));
        EXPECT_FALSE(attempt->LaunchInstaller());
        // The partial file is already gone at the failure, while the folder is only required to be
        // gone once the downloader is destroyed.
        attempt.reset();
        EXPECT_TRUE(downloadFolders().isEmpty());
    }
}

// The folder of a started installer stays while the installer runs; the
// next download removes it.
TEST_F(UpdateDownloaderTest, ANewDownloadRemovesTheFoldersOfEarlierOnes)
{
    const QString marker = home.filePath(QStringLiteral("marker"));
    const std::string body = installerScript(marker);
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    offer(server->url("/setup.sh", "localhost"));
    auto first = downloader();
    ASSERT_TRUE(first->StartDownloadUpdate());
    ASSERT_TRUE(events->waitForOutcome());
    ASSERT_TRUE(first->LaunchInstaller());
    // Waits until the script has run, so the later removal of its folder can't get in its way.
    ASSERT_TRUE(waitForFile(marker));
    // After a launch, unlike after a failure, destroying the downloader leaves the folder in
    // place.
    first.reset();
    ASSERT_EQ(downloadFolders().size(), 1);

    auto second = downloader();
    ASSERT_TRUE(second->StartDownloadUpdate());
    // Checked right after the start, without waiting for an outcome: the old folder is removed and
    // the file path known by the time StartDownloadUpdate returns. The inner call takes the folder
    // of the file and the outer one its last part, so ".../updates/abc/setup.sh" gives "abc".
    EXPECT_EQ(
        downloadFolders(), QStringList({QFileInfo(QFileInfo(second->GetFilePath().toQString()).path()).fileName()}));
}

// Nothing is downloaded into a data folder that another user could change
// (through it or a folder above it without the sticky bit), and only the
// user's own installer file, closed to others' writes, is started.
TEST_F(UpdateDownloaderTest, OnlyAFolderChainAndFileOfTheUsersOwnAreUsed)
{
    const QString marker = home.filePath(QStringLiteral("marker"));
    const std::string body = installerScript(marker);
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    offer(server->url("/setup.sh", "localhost"));
    const QByteArray homePath = QFile::encodeName(home.path());
    struct Case
    {
        const char *name;
        mode_t homeMode;
        bool starts;
    } cases[] = {
        {"a folder above open to all", 0777, false},
        {"a folder above open to the group", 0770, false},
        {"a sticky folder above", 01777, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(homePath.constData(), c.homeMode), 0);
        auto attempt = downloader();
        const bool started = attempt->StartDownloadUpdate();
        // The mode is put back before the result is checked, so the open mode covers just the
        // start and the next case begins from 0700.
        ASSERT_EQ(::chmod(homePath.constData(), 0700), 0);
        EXPECT_EQ(started, c.starts);
        if (started) {
            ASSERT_TRUE(events->waitForOutcome());
        }
    }
    // One request for the installer and one for its signature; the two refused cases sent none.
    EXPECT_EQ(server->requests().size(), 2u) << "only the sticky case fetched";

    auto attempt = downloader();
    auto seen = std::make_unique<DownloadEvents>(communicator->GetEventDispatcher());
    ASSERT_TRUE(attempt->StartDownloadUpdate());
    ASSERT_TRUE(seen->waitForOutcome());
    ASSERT_EQ(seen->outcomes(), std::vector<bool> {true});
    const QByteArray file = QFile::encodeName(attempt->GetFilePath().toQString());
    // Only the mode changes between the two launches, not the content, so the group's write bit
    // alone causes the refusal. With 0600 the same downloader may launch, so a refusal is not
    // final.
    ASSERT_EQ(::chmod(file.constData(), 0620), 0);
    EXPECT_FALSE(attempt->LaunchInstaller());
    ASSERT_EQ(::chmod(file.constData(), 0600), 0);
    EXPECT_TRUE(attempt->LaunchInstaller());
    EXPECT_TRUE(waitForFile(marker));
}

// The data folder is checked on the path every later step uses, links
// included: one reached through a link that lies in a folder another user can
// change (who could point the link elsewhere once checked) is refused, as is
// a link of another user's in a sticky folder; the user's own link in a
// closed folder is followed.
TEST_F(UpdateDownloaderTest, ADataFolderReachedThroughALinkOthersCanChangeIsRefused)
{
    const std::string body = installerScript(home.filePath(QStringLiteral("marker")));
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    struct Case
    {
        const char *name;
        mode_t linkFolderMode;
        bool linkOfAnotherUser;
        bool downloads;
    } cases[] = {
        {"a link in a folder open to all", 0777, false, false},
        {"a link in a folder open to the group", 0770, false, false},
        {"another user's link in a sticky folder", 01777, true, false},
        {"the user's link in a closed folder", 0700, false, true},
    };
    const QString real = home.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    // The target is the same closed folder in each case, so the results differ only through the
    // link and the folder it lies in.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0700), 0);
    int fetched = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linkOfAnotherUser && ::geteuid() != 0)
            continue; // only root can give the link away
        // The mode in octal names the folder, so 01777 gives "links-1777" and each case gets a
        // folder of its own.
        const QString folder = home.filePath(QStringLiteral("links-%1").arg(int(c.linkFolderMode), 0, 8));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString link = folder + QStringLiteral("/data");
        ASSERT_TRUE(QFile::link(real, link));
        if (c.linkOfAnotherUser) {
            // lchown changes the owner of the link itself; chown would follow it and change the
            // target.
            ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.linkFolderMode), 0);
        // This also makes a new listener, so the outcomes checked below belong to this case alone.
        useDataHome(link);
        offer(server->url("/setup.sh", "localhost"));
        auto attempt = downloader();
        EXPECT_EQ(attempt->StartDownloadUpdate(), c.downloads);
        if (c.downloads) {
            ++fetched;
            EXPECT_TRUE(events->waitForOutcome());
            EXPECT_EQ(events->outcomes(), std::vector<bool> {true});
            // The path keeps the link as written instead of the resolved target, since it is the
            // written path that was checked.
            EXPECT_TRUE(attempt->GetFilePath().toQString().startsWith(link + QLatin1Char('/')));
        }
        // The downloader has to go before the next round, where useDataHome() destroys the
        // communicator it uses.
        attempt.reset();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
    // Two requests for each case that downloaded; a refused folder must not lead to any.
    EXPECT_EQ(server->requests().size(), size_t(2 * fetched));
}

// What starts is the file that was checked, through its open descriptor: a
// file put in its place afterwards is not started, whatever the path names.
TEST_F(UpdateDownloaderTest, AFileSwappedInAfterTheCheckIsNotWhatStarts)
{
    const QString folder = home.filePath(QStringLiteral("swap"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString checked = folder + QStringLiteral("/setup.sh");
    const QString swapped = folder + QStringLiteral("/other.sh");
    const QString checkedMarker = home.filePath(QStringLiteral("checked-ran"));
    const QString swappedMarker = home.filePath(QStringLiteral("swapped-ran"));
    const auto write = [](const QString &path, const std::string &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size())
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ASSERT_TRUE(write(checked, installerScript(checkedMarker)));
    ASSERT_TRUE(write(swapped, installerScript(swappedMarker)));
    const int fd = ::open(QFile::encodeName(checked).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The rename puts the other script under the checked name, while fd still refers to the first
    // file, which now has no name. A start that opened the path again would run the swapped
    // script.
    ASSERT_EQ(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(checked).constData()), 0);

    EXPECT_TRUE(UpdateDownloader::StartFileDetached(fd, CLString(folder)));
    ::close(fd);
    // Waiting for the first marker shows that the start has taken effect, so the missing second
    // marker means something.
    EXPECT_TRUE(waitForFile(checkedMarker));
    EXPECT_FALSE(QFile::exists(swappedMarker));
}

TEST_F(UpdateDownloaderTest, CancelAndDestructionMidWayRemoveThePartialFile)
{
    const std::string body(100000, 'c');
    auto server = serve(
        [&](const Request &) {
            Response response = answer(200, body);
            // The server sends 20000 of the 100000 bytes and then holds the connection, so the
            // transfer can't finish before the cancel.
            response.stallAfterBodyBytes = 20000;
            return response;
        },
        [&](const Request &) { return answer(200, key.sign(body)); });
    offer(server->url("/setup.sh", "localhost"));

    auto attempt = downloader();
    ASSERT_TRUE(attempt->StartDownloadUpdate());
    // Received bytes show that the transfer is under way, so the cancel doesn't merely stop a
    // download that has not begun.
    ASSERT_TRUE(events->waitForProgress());
    EXPECT_TRUE(attempt->CancelDownload());
    ASSERT_TRUE(events->waitForOutcome());
    EXPECT_TRUE(attempt->CancelDownload()) << "the request is still there";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events->outcomes(), std::vector<bool> {false});
    EXPECT_FALSE(QFile::exists(attempt->GetFilePath().toQString()));
    attempt.reset();
    EXPECT_TRUE(downloadFolders().isEmpty());

    // Deleted while the transfer runs: nothing is left behind.
    auto second = downloader();
    ASSERT_TRUE(second->StartDownloadUpdate());
    // A fixed pause, because waitForProgress() would return at once on the progress of the first
    // download.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second.reset();
    EXPECT_TRUE(downloadFolders().isEmpty());
}

TEST_F(UpdateDownloaderTest, AFullDiskEndsWithAFailureAndNoPartialFile)
{
    const std::string body(200000, 'd');
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    offer(server->url("/setup.sh", "localhost"));

    // A file size limit stands in for a full disk: writes past it fail (EFBIG).
    struct sigaction ignore
    {
    }, previous {};
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
    // that the downloader can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit oldLimit {};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // limit holds for the whole process, and the body of 200000 bytes is four times as large.
    limit.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &limit);

    auto attempt = downloader();
    // The results are kept in variables and asserted later, because a failing ASSERT would return
    // with the limit and the signal setting still in force.
    const bool started = attempt->StartDownloadUpdate();
    const bool ended = started && events->waitForOutcome();
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_TRUE(ended);
    EXPECT_EQ(events->outcomes(), std::vector<bool> {false});
    EXPECT_FALSE(QFile::exists(attempt->GetFilePath().toQString()));
}

// The host's lookup waits on the downloader's own thread: against a silent
// name server the start returns at once, a cancel ends the lookup with one
// failure and no file, and so does the downloader's end without an outcome.
// The same download with a server that answers arrives and checks out.
TEST_F(UpdateDownloaderTest, TheHostsLookupKeepsTheCallerFreeAndEndsAtACancel)
{
    ASSERT_NE(SipCoordinator::Initialize(true, nullptr), nullptr);
    // A local destructor also runs when an ASSERT returns early. Being declared before the servers
    // and downloaders, it runs after theirs, so the coordinator is still there while they shut
    // down.
    struct Restore
    {
        ~Restore()
        {
            DNSResolver::SetUseSystemResolver(1);
            SipCoordinator::DeleteInstance();
        }
    } restore;
    DNSResolver::SetUseSystemResolver(0);
    LoopbackDnsServer names;
    names.addAnswer(LoopbackDnsServer::a("updates.lumadesk.test", "127.0.0.1"));
    ASSERT_TRUE(names.start());
    // The certificate must carry the name in the URL, and must be replaced before serve() hands it
    // to the server.
    issued = authority.issue("updates.lumadesk.test", {"updates.lumadesk.test"});
    const std::string body = installerScript(home.filePath(QStringLiteral("marker"))) + "# signed\n";
    auto server = serve([&](const Request &) { return answer(200, body); },
        [&](const Request &) { return answer(200, key.sign(body)); });
    offer(server->url("/releases/setup.sh", "updates.lumadesk.test"));
    const auto msSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "destroyed");
        SilentNameServer silent;
        ASSERT_NE(silent.port(), 0);
        ASSERT_TRUE(useLoopbackNameServer(silent.port()));
        auto attempt = downloader();
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(attempt->StartDownloadUpdate());
        const long long startMs = msSince(started);
        // Waits up to about 5 seconds until the lookup has reached the silent server; otherwise
        // the cancel or destruction might come before there is a lookup to end.
        for (int i = 0; i < 500 && !silent.asked(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(silent.asked()) << "the download never asked the name server";
        started = std::chrono::steady_clock::now();
        if (cancel) {
            EXPECT_TRUE(attempt->CancelDownload());
            ASSERT_TRUE(events->waitForOutcome(5000));
            EXPECT_EQ(events->outcomes(), std::vector<bool> {false});
            EXPECT_FALSE(QFile::exists(attempt->GetFilePath().toQString()));
        }
        // Destruction counts towards the measured time in both rounds: after the cancel it follows
        // the outcome, and in the other round it alone has to end the lookup.
        attempt.reset();
        const long long endMs = msSince(started);
        std::printf("[ measure  ] the start returned after %lld ms, the lookup ended %lld ms after the %s\n", startMs,
            endMs, cancel ? "cancel" : "destruction");
        EXPECT_LT(startMs, 1000);
        EXPECT_LT(endMs, 1500);
        EXPECT_TRUE(downloadFolders().isEmpty()) << downloadFolders().join(u',').toStdString();
    }
    // The listener is shared by both rounds, so the single failure is the one from the cancel.
    EXPECT_EQ(events->outcomes(), std::vector<bool> {false}) << "a destroyed downloader reports nothing";

    ASSERT_TRUE(useLoopbackNameServer(portOf(names)));
    auto attempt = downloader();
    ASSERT_TRUE(attempt->StartDownloadUpdate());
    // The failure of the cancelled round is still recorded, so the wait is for a total of two.
    ASSERT_TRUE(events->waitForOutcome(15000, 2));
    EXPECT_EQ(events->outcomes(), (std::vector<bool> {false, true}));
    EXPECT_TRUE(attempt->LaunchInstaller());
    EXPECT_GE(names.questions("updates.lumadesk.test", LoopbackDnsServer::TypeA), 1);
    // Both requests belong to this last download; the two rounds before it never got an address to
    // connect to.
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST(InstallerSignatureTest, TheBuiltInKeyIsAnEd25519PublicKey)
{
    // A raw Ed25519 public key is 32 bytes long, so a key stored in another form, such as 64 hex
    // digits, would fail here.
    EXPECT_EQ(InstallerSignature::builtInPublicKey().size(), 32);
}
