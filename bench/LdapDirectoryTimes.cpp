// A company directory of 20,000 people on a loopback slapd, as the directory
// back-end meets it:
// - the first refresh: the whole directory into a new cache (goal: under 5 s),
//   with the process's peak memory before and after;
// - a refresh that finds no change (goal: under 100 ms);
// - a search per keystroke over the cache, typing a name, a number and a
//   nine-digit number (goal: under 20 ms to the results).
//
// Run from a release tree: build/release/bench/ldap_directory_bench [entries]

#include "BenchClock.h"
#include "BenchDirectory.h"
#include "BenchServices.h"
#include "BenchUser.h"
#include "CLTimer.h"
#include "Communicator.h"
#include "LDAPContactRepository.h"
#include "LdapContactsBackend.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SlapdServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int entries = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;

    SlapdServer slapd;
    QElapsedTimer clock;
    clock.start();
    if (!slapd.start(BenchDirectory::ldif(entries))) {
        std::fprintf(stderr, "slapd: %s\n", qPrintable(slapd.errorText()));
        return 1;
    }
    std::printf("directory of %d entries loaded in %lld ms\n", entries, static_cast<long long>(clock.elapsed()));

    BenchUser user;
    Communicator &communicator = user.communicator();

    const std::unique_ptr<LDAPContactRepository> staff = BenchDirectory::repository(slapd, &communicator);
    LDAPContactRepository &repository = *staff;

    CLTimer updater(CLString(u"LdapUpdater"));
    const long memoryBefore = peakKilobytes();
    {
        LdapContactsBackend backend(&communicator, &repository);
        clock.restart();
        backend.Initialize(&updater);
        std::printf("first refresh: %lld ms (goal < 5000), peak memory %ld -> %ld KiB\n",
            static_cast<long long>(clock.elapsed()), memoryBefore, peakKilobytes());
    }
    // The next start finds the cache and a directory without changes.
    LdapContactsBackend backend(&communicator, &repository);
    clock.restart();
    backend.Initialize(&updater);
    std::printf("no-change refresh (start with a current cache): %lld ms (goal < 100)\n",
        static_cast<long long>(clock.elapsed()));

    const struct
    {
        const char *label;
        QString typed;
        int type;
    } searches[] = {
        {"name", QStringLiteral("Gomes1"), ContactSearchFilter::TextSearch},
        {"number", QStringLiteral("2110012"), ContactSearchFilter::TextSearch},
        {"nine-digit number", QStringLiteral("917001234"), ContactSearchFilter::PhoneSearch},
    };
    for (const auto &search : searches) {
        std::vector<double> times;
        std::vector<double> cpu;
        int found = 0;
        for (int length = 1; length <= search.typed.size(); ++length) {
            QList<CLContact> results;
            QElapsedTimer keystroke;
            keystroke.start();
            const double cpuStart = BenchClock::threadCpuMs();
            backend.listContacts(results, ContactSearchFilter(search.typed.left(length), search.type));
            cpu.push_back(BenchClock::threadCpuMs() - cpuStart);
            times.push_back(keystroke.nsecsElapsed() / 1e6);
            found = results.size();
        }
        std::printf("search keystroke (%s): median %.1f ms, worst %.1f ms; processor time median %.1f ms, worst "
                    "%.1f ms; %d found at the end (goal < 20)\n",
            search.label, BenchClock::median(times), *std::max_element(times.begin(), times.end()),
            BenchClock::median(cpu), *std::max_element(cpu.begin(), cpu.end()), found);
    }
    return 0;
}
