/*
 * Proves that a CA file named in an HTTPRequest is the whole of its trust, even when libcurl's
 * built-in CA folder holds the server's authority. The test creates two authorities, puts one in a
 * folder under its OpenSSL hash name and the other in a file, then forks. The child binds that
 * folder over libcurl's own inside a private mount namespace, starts a TLS server and first checks
 * with plain libcurl that the folder really is trusted. Only then does it run the HTTPRequest, and
 * its exit code carries the verdict to the parent, which skips, passes or fails.
 */
#include "CLBuffer.h"
#include "CLBufferOutputStream.h"
#include "HTTPRequest.h"
#include "HTTPSession.h"

#include "LoopbackHttpServer.h"
#include "TemporaryFolder.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <QString>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// What the check in the child process ends with.
enum ChildOutcome {
    OnlyTheCaFileTrusted = 0,
    CaFolderTrustedToo = 1,
    ServerDidNotStart = 3,
    // This value and the next make the parent skip the test. CaFolderTrustedToo and
    // ServerDidNotStart make it fail.
    NoPrivateMountNamespace = 77,
    NoDefaultCaFolder = 78,
};

using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

// The name OpenSSL looks a certificate up by in a CA folder.
std::string hashedName(const std::string &certificatePem)
{
    // The BIO reads straight from the string's memory without copying it, so certificatePem has to
    // outlive it.
    BIO *bio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509 *certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    // Zero-filled, so a certificate that cannot be parsed gives an empty name. Otherwise a hash of
    // 0x1a2b becomes "00001a2b.0", where the suffix counts certificates that share a hash.
    char name[32] = {};
    if (certificate)
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    BIO_free(bio);
    return name;
}

bool writeFile(const std::string &path, const std::string &text)
{
    // O_EXCL refuses a path that already exists, and a short write further down counts as a
    // failure.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0)
        return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
}

// libcurl's built-in CA folder, or empty when it has none.
std::string defaultCaFolder()
{
    CURL *probe = curl_easy_init();
    char *folder = nullptr;
    std::string result;
    if (probe && curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
        result = folder;
    curl_easy_cleanup(probe);
    return result;
}

// Returns false when neither way works, and the caller turns that into a skip. The second way
// creates a user namespace, which the kernel allows only to a single-threaded process, so this has
// to run before the server starts.
bool enterPrivateMountNamespace()
{
    if (unshare(CLONE_NEWNS) == 0)
        return true;
    // Without the right to do it directly: as the owner of a user namespace.
    const std::string uid = std::to_string(getuid());
    // Both ids are read before unshare, because inside a new user namespace they show as the
    // overflow id until the maps are written.
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    auto put = [](const char *path, const std::string &text) {
        int file = open(path, O_WRONLY);
        if (file < 0)
            return false;
        const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(file);
        return written;
    };
    // The order matters: without privileges the kernel accepts gid_map only after setgroups has
    // been denied. For user 1000 the uid map reads "0 1000 1", which makes that one user root
    // inside the namespace.
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + uid + " 1")
        && put("/proc/self/gid_map", "0 " + gid + " 1");
}

size_t discard(char *, size_t size, size_t count, void *)
{
    // libcurl takes any other count as a write error and would fail the transfer.
    return size * count;
}

// In a child process: libcurl's CA folder is replaced by one that holds the
// server's authority, and the request names a CA file of another authority.
ChildOutcome checkInPrivateCaFolder(
    const std::string &ownFolder, const std::string &caFile, const TestCertificateAuthority::Issued &issued)
{
    // libcurl reads proxies from these variables, and a proxy would come between the request and
    // the loopback server.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    const std::string systemFolder = defaultCaFolder();
    if (systemFolder.empty())
        return NoDefaultCaFolder;
    // The mounts are made private first, so that the bind mount does not spread to the rest of the
    // system. After it, the system folder's path shows only the contents of ownFolder.
    if (!enterPrivateMountNamespace() || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount(ownFolder.c_str(), systemFolder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return NoPrivateMountNamespace;

    LoopbackHttpServer server([](const Request &) {
        Response response;
        response.body = "trusted";
        return response;
    });
    if (!server.startTls(issued.certificatePem, issued.keyPem))
        return ServerDidNotStart;
    const std::string url = server.url("/");

    // libcurl's defaults do trust the folder: without that nothing is proved.
    CURL *raw = curl_easy_init();
    // This request sets only the CA file and leaves the CA folder at libcurl's default. It
    // succeeds only if the folder is consulted, since caFile holds the other authority.
    curl_easy_setopt(raw, CURLOPT_URL, url.c_str());
    curl_easy_setopt(raw, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(raw, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(raw, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rawCode = curl_easy_perform(raw);
    curl_easy_cleanup(raw);
    if (rawCode != CURLE_OK)
        return NoDefaultCaFolder;

    HTTPSession session;
    HTTPRequest request(session);
    request.setVerifyPeer(true, CLString(QString::fromStdString(caFile)));
    CLBuffer received;
    CLBufferOutputStream sink(&received);
    const int result = request.get(CLString(QString::fromStdString(url)), &sink).result();
    // Passing needs both a failed result and no byte of the body. A success, or a single byte
    // received, counts as trust in the folder.
    return result == HTTPResponse::ResultFailed && received.length() == 0 ? OnlyTheCaFileTrusted : CaFolderTrustedToo;
}

} // namespace

TEST(HTTPRequestTrustTest, ConfiguredCaFileAloneDecidesTrustNotTheSystemCaFolder)
{
    TestCertificateAuthority folderAuthority("Lumadesk Folder Test CA");
    TestCertificateAuthority fileAuthority("Lumadesk File Test CA");
    ASSERT_TRUE(folderAuthority.isValid());
    ASSERT_TRUE(fileAuthority.isValid());
    // Issued by the folder's authority for the address the server is reached at, so that trust
    // alone decides the outcome and not a name mismatch.
    const TestCertificateAuthority::Issued issued = folderAuthority.issue("127.0.0.1", {}, {"127.0.0.1"});
    ASSERT_FALSE(issued.certificatePem.empty());

    const std::string base = makeTemporaryFolder("lumadesk-ca-folder");
    ASSERT_FALSE(base.empty());
    const std::string folder = base + "/certs";
    const std::string caFile = base + "/file-ca.pem";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string hashed = folder + "/" + hashedName(folderAuthority.certificatePem());
    ASSERT_TRUE(writeFile(hashed, folderAuthority.certificatePem()));
    ASSERT_TRUE(fileAuthority.writeCertificate(caFile));

    // A child process: the mount namespace, the server and libcurl stay there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves without running the exit handlers and stream flushes that the child inherited
    // from the test program.
    if (child == 0)
        _exit(checkInPrivateCaFolder(folder, caFile, issued));

    int status = 0;
    pid_t ended = 0;
    // Polls up to 300 times with 100 ms between, about 30 s, so a hanging child cannot block the
    // test run.
    for (int i = 0; i < 300 && ended == 0; ++i) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // Cleaned up before the assertions, because a failing ASSERT returns at once. The files go
    // first, since rmdir removes only empty folders.
    unlink(hashed.c_str());
    unlink(caFile.c_str());
    rmdir(folder.c_str());
    rmdir(base.c_str());

    ASSERT_NE(ended, 0) << "the check did not end within 30 s";
    ASSERT_TRUE(WIFEXITED(status)) << "the check ended by signal " << WTERMSIG(status);
    const int outcome = WEXITSTATUS(status);
    if (outcome == NoPrivateMountNamespace)
        GTEST_SKIP() << "no private mount namespace here: the CA folder cannot be replaced";
    if (outcome == NoDefaultCaFolder)
        GTEST_SKIP() << "this libcurl trusts no CA folder by default";
    EXPECT_NE(outcome, CaFolderTrustedToo) << "a server known only to libcurl's CA folder was trusted";
    EXPECT_EQ(outcome, OnlyTheCaFileTrusted);
}
