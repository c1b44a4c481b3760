// Keystroke to results in the contact search, over a local address book of
// 10,000 contacts, signed in with the test account:
// - model level: ContactsSearchModel::search(text) to the last back-end's
//   answer in the rows;
// - widget level: a key press in the search line of MakeCallWidget (the
//   typing pause set to 0, so the figure is the program's own work) to the
//   results in the list's proxy, and to their first paint;
// - for both, the longest stretch the GUI thread was busy (the longest gap
//   between the ticks of a 1 ms timer; the goal is under 20 ms) and the GUI
//   thread's processor time, which a busy machine does not stretch.
// Each text is searched from an empty line, as a burst of typing ends in one
// search; the texts go from the broad (one letter: thousands of contacts) to
// the narrow (a name, the last digits of a number): "M", "Ma", "Mar", "Marta"
// as a user types a first name that a third of the book shares a prefix of.
//
// Run from a release tree: build/release/bench/contact_search_bench

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "BenchClock.h"
#include "ContactListFilter.h"
#include "ContactOperations.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "MakeCallWidget.h"
#include "SignedInBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kContacts = 10000;
constexpr int kRounds = 5;

struct Figure
{
    double firstRows = 0; // ms, median
    double results = 0;
    double painted = 0;
    qint64 stretch = 0; // ms, worst
    double cpu = 0; // ms of the GUI thread's processor time, median
    int rows = 0;
};

// Waits in the event loop (not spinning, so that the GUI thread's processor
// time counts only its work) until the model's search has ended.
void waitForSearch(ContactsSearchModel &model)
{
    QEventLoop loop;
    QObject::connect(&model, &ContactsSearchModel::searchFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (model.isSearching())
        loop.exec();
}

Figure measureModel(ContactsSearchModel &model, const QString &text)
{
    Figure figure;
    std::vector<double> times;
    std::vector<double> cpu;
    StretchMeter meter;
    for (int round = 0; round < kRounds; ++round) {
        model.search(QString());
        QCoreApplication::processEvents();
        meter.start();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = BenchClock::threadCpuMs();
        model.search(text);
        waitForSearch(model);
        times.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(BenchClock::threadCpuMs() - cpuStart);
        figure.stretch = std::max(figure.stretch, meter.longestSoFar());
        figure.rows = model.rowCount();
    }
    figure.results = BenchClock::median(times);
    figure.cpu = BenchClock::median(cpu);
    return figure;
}

Figure measureWidget(MakeCallWidget &widget, const QString &text)
{
    Figure figure;
    std::vector<double> toFirst;
    std::vector<double> toResults;
    std::vector<double> toPaint;
    std::vector<double> cpu;
    StretchMeter meter;
    QLineEdit *line = widget.searchLineEdit();
    ContactsListView *view = widget.searchContactsView();
    ContactsSearchModel *model = widget.searchModel();
    for (int round = 0; round < kRounds; ++round) {
        widget.resetSearch();
        line->setText(text.left(text.size() - 1));
        QCoreApplication::processEvents();
        meter.start();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = BenchClock::threadCpuMs();
        // The last keystroke of the text, as the user types it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.right(1));
        double first = -1;
        QMetaObject::Connection firstRows = QObject::connect(view->model(), &QAbstractItemModel::rowsInserted,
            [&] { first = first < 0 ? clock.nsecsElapsed() / 1e6 : first; });
        QApplication::sendEvent(line, &press);
        // The typing timer (0 ms here) starts the search on the next turn of the loop.
        serveUntil([&] { return model->searchText() == text; });
        waitForSearch(*model);
        QObject::disconnect(firstRows);
        toFirst.push_back(first < 0 ? clock.nsecsElapsed() / 1e6 : first);
        toResults.push_back(clock.nsecsElapsed() / 1e6);
        view->repaint();
        toPaint.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(BenchClock::threadCpuMs() - cpuStart);
        figure.stretch = std::max(figure.stretch, meter.longestSoFar());
        figure.rows = view->model()->rowCount();
    }
    figure.firstRows = BenchClock::median(toFirst);
    figure.results = BenchClock::median(toResults);
    figure.painted = BenchClock::median(toPaint);
    figure.cpu = BenchClock::median(cpu);
    return figure;
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    QApplication application(argc, argv);
    SignedInBench bench;
    if (!bench.initialized() || !bench.signIn())
        return 2;
    Communicator &communicator = bench.communicator();
    QList<CLContact> book = benchBook(kContacts, true);
    // Real first names on a share of the book, so that "M" .. "Marta" narrow as a user's typing does.
    const QString names[] = {QStringLiteral("Marta"), QStringLiteral("Mario"), QStringLiteral("Maria"),
        QStringLiteral("Mark"), QStringLiteral("Monica"), QStringLiteral("Anna"), QStringLiteral("Bruno")};
    for (int i = 0; i < book.size(); i += 3) {
        CLContactName name = book[i].detail<CLContactName>();
        name.setValue(NAME_FIRST, names[(i / 3) % 7]);
        book[i].saveDetail(&name);
    }
    if (!communicator.GetContactOperations()->saveContacts(book, nullptr))
        return 3;

    AddressBookController addressBook(&communicator);
    ContactsSearchModel model(&communicator);
    model.setTypedNumberRowEnabled(true);
    MakeCallWidget widget(&communicator, addressBook.addressBookModel());
    widget.setSearchDelay(0);
    widget.resize(360, 600);
    widget.show();
    // The address book loads at sign-in: sign in again with the controller in place.
    if (!bench.signOut() || !bench.signIn()
        || !serveUntil([&] { return addressBook.addressBookModel()->rowCount() >= kContacts; }))
        return 4;

    const QString texts[] = {
        QStringLiteral("M"),
        QStringLiteral("Ma"),
        QStringLiteral("Mar"),
        QStringLiteral("Marta"),
        QStringLiteral("f"),
        QStringLiteral("first123"),
        QStringLiteral("2345"),
        QStringLiteral("0612345"),
        QStringLiteral("nobody"),
    };
    std::printf("%-10s %6s | %14s %10s %10s | %14s %14s %14s %10s %10s\n", "text", "rows", "model: results", "GUI max",
        "GUI CPU", "widget: first", "all results", "painted", "GUI max", "GUI CPU");
    for (const QString &text : texts) {
        const Figure m = measureModel(model, text);
        const Figure w = measureWidget(widget, text);
        std::printf("%-10s %6d | %11.1f ms %7lld ms %7.1f ms | %11.1f ms %11.1f ms %11.1f ms %7lld ms %7.1f ms\n",
            qPrintable(text), m.rows, m.results, static_cast<long long>(m.stretch), m.cpu, w.firstRows, w.results,
            w.painted, static_cast<long long>(w.stretch), w.cpu);
    }
    std::printf("typing pause before a search starts in the widget as shipped: %d ms\n",
        3 * QApplication::keyboardInputInterval());
    bench.signOut();
    return 0;
}
