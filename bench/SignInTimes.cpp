// Sign-in to registered through the real services, on loopback: the Communicator
// with the connectivity, login and session services signs in with one profile
// against a sipp registrar (challenge, then 200). "DI-DI" registers the login
// directly; "KS-PT" first signs in on a loopback HTTPS login platform.
//
// Usage: sign_in_bench <DI-DI|KS-PT>   one sign-in, its total and breakdown (ms)
//        sign_in_bench --scenario      the registrar's sipp scenario (for pjsua)
// Run by bench/sign-in.sh beside pjsua.

#include "ConfigurationProperties.h"
#include "LoginPlatformAnswers.h"
#include "LoopbackHttpServer.h"
#include "OperatorsDocument.h"
#include "SessionScenarios.h"
#include "SignInFixture.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace OperatorsDocument;
using namespace LoginPlatformAnswers;

namespace {

using Clock = std::chrono::system_clock;

// Wall-clock time, because the results are set against stamps that sipp and the stack write as
// dates and times of day; a steady clock would share no epoch with them.
double msSinceEpoch(Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// Milliseconds since the epoch of a local "YYYY-MM-DD\tHH:MM:SS.uuuuuu" (sipp) or
// "HH:MM:SS.mmm" (stack log, today) stamp.
double stampMs(const std::string &date, const std::string &time)
{
    const QString day = date.empty() ? QDate::currentDate().toString(Qt::ISODate) : QString::fromStdString(date);
    const QString clock = QString::fromStdString(time);
    const int dot = clock.indexOf(QLatin1Char('.'));
    // Parses just the part before the dot, as local time in whole seconds. The fraction is added
    // separately because sipp's microseconds are finer than QDateTime can hold.
    QDateTime at
        = QDateTime::fromString(day + QLatin1Char(' ') + clock.left(dot), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString fraction = clock.mid(dot + 1);
    // Scales the fraction to milliseconds by its digit count: "123456" gives 123456 / 10^3 =
    // 123.456, and "789" gives 789 / 10^0 = 789.
    return static_cast<double>(at.toMSecsSinceEpoch()) + fraction.toDouble() / std::pow(10.0, fraction.size() - 3);
}

// sipp's message trace: the stamp of every message it sent or received, in order,
// with the first line of the message.
struct SippMessage
{
    double at;
    bool received;
    std::string firstLine;
};

// Walks the trace as a run of blocks: a dashed header with the stamp, a line telling the
// direction, blank lines, then the message. The remaining lines of a message don't match the
// header pattern, so the outer loop passes over them.
std::vector<SippMessage> sippMessages(const std::string &trace)
{
    std::vector<SippMessage> found;
    std::istringstream in(trace);
    std::string line;
    static const std::regex header(R"(^-+ (\d{4}-\d{2}-\d{2})\s+(\d{2}:\d{2}:\d{2}\.\d+)$)");
    while (std::getline(in, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, header))
            continue;
        // Starts out as sent; the line after the header decides whether it was received.
        SippMessage message {stampMs(match[1], match[2]), false, std::string()};
        std::string kind;
        std::getline(in, kind);
        message.received = kind.find("received") != std::string::npos;
        // Stops at the first line with text, which is the request or status line that signIn
        // classifies the message by.
        while (std::getline(in, line) && line.empty()) { }
        message.firstLine = line;
        found.push_back(message);
    }
    return found;
}

// The first stack-log line matching pattern, as ms since the epoch; 0 when absent.
double logStamp(const QByteArray &log, const char *pattern)
{
    // The pattern may match anywhere in a line, but the line must also begin with a time stamp to
    // count, so continuation lines without one are passed over.
    const std::regex wanted(pattern);
    std::istringstream in(log.toStdString());
    std::string line;
    static const std::regex stamp(R"(^(\d{2}:\d{2}:\d{2}\.\d{3}) )");
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, wanted) && std::regex_search(line, match, stamp))
            return stampMs(std::string(), match[1]);
    }
    return 0;
}

// Returns 0 when the client reached the started state and 1 when a setup step failed or
// registration did not complete. Platform and registrar must be listening before the configuration
// is written, since their URL and port go into it.
int signIn(const std::string &profile)
{
    SignInEnvironment environment;
    // Nothing of the runner's own settings is read or written.
    ScopedEnvironment config("XDG_CONFIG_HOME", (environment.dir.path() + QStringLiteral("/config")).toUtf8());
    TestCertificateAuthority authority;
    if (!environment.isValid() || !authority.isValid())
        return 1;
    const QString caFile = environment.dir.filePath("ca.pem");
    authority.writeCertificate(caFile.toStdString());
    const TestCertificateAuthority::Issued issued = authority.issue("localhost", {"localhost"});

    const bool portal = profile == "KS-PT";
    // Zero means that no request came; the breakdown prints such a stamp as -1.
    std::atomic<double> requestAt {0}, answerAt {0};
    LoopbackHttpServer platform([&](const LoopbackHttpServer::Request &) {
        // Taken on entry to the handler, so connecting and the TLS handshake fall before this
        // stamp. A further request would overwrite both stamps.
        requestAt = msSinceEpoch(Clock::now());
        auto response = reply(200,
            loginAnswer("0",
                "<LoginPCClientTO><SIPIdentity>alice</SIPIdentity><SIPPassword>secret</SIPPassword>"
                "</LoginPCClientTO>"));
        // Taken once the answer is built but before the server gets it to send, so its transfer is
        // not included.
        answerAt = msSinceEpoch(Clock::now());
        return response;
    });
    if (portal && !platform.startTls(issued.certificatePem, issued.keyPem))
        return 1;
    // The host is given as "localhost" to agree with the name in the certificate issued above.
    // DI-DI leaves the platform unstarted and the URL empty.
    const std::string loginUrl = portal ? platform.url("/ws", "localhost") : std::string();

    // The same account for every client: alice@lumadesk.test, password "secret".
    SippPeer registrar(SessionScenarios::registrar("alice@lumadesk.test", "secret"));
    if (!registrar.startServer())
        return 1;

    // The operators file has to exist before the fixture is initialized, as its path is handed
    // over in the arguments.
    const QString path = environment.dir.filePath("operators.cfg");
    if (!write(path, signInOperators(QByteArray::fromStdString(loginUrl))))
        return 1;
    SignInFixture fixture({"-config", path.toStdString(), "-opCo", profile});
    // The Communicator's setup starts the SIP stack (the connectivity service).
    const Clock::time_point setupStart = Clock::now();
    if (!fixture.Initialize().isSuccess())
        return 1;
    // Setup is timed apart from the sign-in, and the result line prints both and their sum.
    const double setupMs = std::chrono::duration<double, std::milli>(Clock::now() - setupStart).count();
    ConfigurationManager *configuration = fixture.configuration();
    const QString stackLog = environment.dir.filePath("stack.log");
    configuration->SetIntValue(CM_PROP_DNS_METHOD, 5, false);
    // The platform's certificate comes from the test authority, which no system certificate store
    // knows, so that authority's own certificate is supplied for the check.
    configuration->SetStringValue(CM_PROP_NETWORK_CURL_CAINFO, CLString(caFile), false);
    configuration->SetStringValue(CM_PROP_CENTREX_WS_URL, CLString(QString::fromStdString(loginUrl)), false);
    configuration->SetStringValue(CM_PROP_CENTREX_OPCODE, CLString(u"PT01"), false);
    configuration->SetStringValue(CM_PROP_SIP_CONFIG_DOMAIN, CLString(u"lumadesk.test"), false);
    configuration->SetStringValue(CM_PROP_SIP_CONFIG_REALM, CLString(u"lumadesk.test"), false);
    // The account's domain is lumadesk.test, but the route points to loopback, where the sipp
    // registrar listens on the port set next.
    configuration->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, CLString(u"127.0.0.1"), false);
    configuration->SetIntValue(CM_PROP_SIP_CONFIG_PORT, registrar.port(), false);
    // Logging is set up before StartRegistration because the breakdown below takes its stack
    // stamps from this file.
    configuration->SetStringValue(CM_PROP_SIP_STACK_LOG, CLString(stackLog), false);
    configuration->SetBoolValue(CM_PROP_SIP_STACK_LOG_CREATE, true, false);
    configuration->SetIntValue(CM_PROP_SIP_STACK_LOG_LEVEL, 5, false);
    CLList<CLString> codecs;
    for (const char16_t *codec : {u"PCMA", u"PCMU"})
        codecs.add(new CLString(codec));
    fixture.operators()->SetAudioCodecs(codecs);
    if (portal)
        configuration->UnsetValue(CM_PROP_SIP_CONFIG_REALM, false);

    const Clock::time_point start = Clock::now();
    // With KS-PT the user signs in with a web password, and the SIP identity and password come in
    // the platform's answer. With DI-DI the SIP account known to the registrar is entered
    // directly.
    const CLString login(portal ? u"alice" : u"alice@lumadesk.test");
    if (!fixture.communicator->StartRegistration(login, CLString(portal ? u"web-pw" : u"secret")))
        return 1;
    Communicator::StateRecord record = fixture.communicator->GetState();
    const auto deadline = start + std::chrono::seconds(30);
    while (record.state != Communicator::COMMUNICATOR_STARTED && record.state != Communicator::COMMUNICATOR_STOPPED
        && Clock::now() < deadline) {
        // The polling interval limits how late the started state is noticed: about 0.2 ms plus
        // scheduling delay, which is part of the total.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        record = fixture.communicator->GetState();
    }
    const Clock::time_point done = Clock::now();
    const bool registered = record.state == Communicator::COMMUNICATOR_STARTED;
    // Keeps the result of the sign-in for the error report, since the sign-out loop below
    // overwrites record.
    const Communicator::StateRecord outcome = record;

    fixture.communicator->StopRegistration();
    // Gives the sign-out up to 600 x 10 ms = 6 s. Running out of time does not change the result,
    // which was settled above.
    for (int i = 0; i < 600; ++i) {
        record = fixture.communicator->GetState();
        if (record.state == Communicator::COMMUNICATOR_STOPPED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Comes before the registrar's diagnostics and messages are read below.
    registrar.wait(10000);

    const double t0 = msSinceEpoch(start);
    const double total = std::chrono::duration<double, std::milli>(done - start).count();
    std::printf("%s: %s in %.1f ms (setup with stack start %.1f ms before it: %.1f ms in all)\n", profile.c_str(),
        registered ? "registered" : "NOT registered", total, setupMs, setupMs + total);
    if (!registered)
        std::fprintf(stderr, "state %d, failed service %d (state 0x%x), error %d\n%s\n", outcome.state,
            outcome.failedServiceId, outcome.failedServiceState, outcome.errorCode, registrar.diagnostics().c_str());

    // The breakdown, each stamp in ms after StartRegistration.
    auto at = [&](double stamp) { return stamp > 0 ? stamp - t0 : -1.0; };
    QFile logFile(stackLog);
    QByteArray log;
    if (logFile.open(QIODevice::ReadOnly))
        log = logFile.readAll();
    // Keeps a copy of the log outside the temporary directory when the variable names a path.
    // QFile::copy does not overwrite, so the target must not exist yet.
    if (const char *keep = std::getenv("SIGN_IN_BENCH_STACK_LOG"))
        QFile::copy(stackLog, QString::fromLocal8Bit(keep));
    std::printf("  breakdown (ms after StartRegistration):");
    if (portal)
        std::printf(" https-request %.1f, https-answer %.1f,", at(requestAt), at(answerAt));
    // The pattern "." matches any line with text, so this is the first stamped line of the log.
    std::printf(" stack-log-on %.1f, transport %.1f,", at(logStamp(log, ".")),
        at(logStamp(log, "transport.*(started|created)|SIP UDP")));
    // Zero marks a step not seen yet, so each variable keeps its first match. A REGISTER repeated
    // before the 401 is skipped, because the second one counts only after the challenge. For
    // REGISTER, 401, REGISTER, 200, all four are filled, and the messages of the later sign-out
    // change nothing.
    double firstRegister = 0, challenge = 0, secondRegister = 0, granted = 0;
    for (const SippMessage &message : sippMessages(registrar.messages())) {
        const bool isRegister = message.received && message.firstLine.rfind("REGISTER", 0) == 0;
        if (isRegister && firstRegister == 0)
            firstRegister = message.at;
        else if (!message.received && message.firstLine.find(" 401 ") != std::string::npos && challenge == 0)
            challenge = message.at;
        else if (isRegister && challenge > 0 && secondRegister == 0)
            secondRegister = message.at;
        else if (!message.received && message.firstLine.find(" 200 ") != std::string::npos && granted == 0)
            granted = message.at;
    }
    std::printf(" first-REGISTER %.1f, 401 %.1f, REGISTER-with-answer %.1f, 200 %.1f, registered %.1f\n",
        at(firstRegister), at(challenge), at(secondRegister), at(granted), total);
    std::fflush(stdout);
    return registered ? 0 : 1;
}

} // namespace

// Exit status is 0 for success, 1 for a failed sign-in and 2 for wrong usage, so a calling script
// can tell them apart.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--scenario") == 0) {
        // The account and password must stay equal to those in signIn, or the clients would be
        // measured against different registrars.
        std::fputs(SessionScenarios::registrar("alice@lumadesk.test", "secret").c_str(), stdout);
        return 0;
    }
    if (argc != 2 || (std::strcmp(argv[1], "DI-DI") != 0 && std::strcmp(argv[1], "KS-PT") != 0)) {
        std::fprintf(stderr, "usage: %s <DI-DI|KS-PT> | --scenario\n", argv[0]);
        return 2;
    }
    return signIn(argv[1]);
}
