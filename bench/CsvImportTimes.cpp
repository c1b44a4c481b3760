// The CSV import wizard over the test account's local address book:
// - 2,500 rows (the import limit as shipped) from Next on the file page to
//   every row in the table, and from "Save contacts" to saved (the goal is
//   under 1 s for the whole);
// - a 100 MB file, refused for its number of rows: Next to the message;
// for each, the longest stretch the GUI thread was busy meanwhile.
//
// Run from a release tree: build/release/bench/csv_import_bench

#include "ContactSelectionModel.h"
#include "CsvFinishPage.h"
#include "CsvImportWidget.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"
#include "SignedInBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace {

QString writeFile(const QTemporaryDir &dir, const char *name, qint64 size, int rows)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("First name;Surname;Mobile;Email\n");
    qint64 written = 0;
    for (int i = 0; (rows > 0 && i < rows) || (size > 0 && written < size); ++i) {
        const QByteArray row = "Name" + QByteArray::number(i) + ";Surname" + QByteArray::number(i) + ";06"
            + QByteArray::number(1000000 + i % 1000000) + ";name" + QByteArray::number(i) + "@example.org\n";
        written += file.write(row);
    }
    return path;
}

// Shows the wizard and presses Next on the file page, the clocks started.
void chooseFile(CsvImportWidget &wizard, const QString &path, StretchMeter &meter, QElapsedTimer &clock)
{
    wizard.show();
    meter.start();
    clock.start();
    wizard.selectCsvPage()->setFilePath(path);
    wizard.next();
}

} // namespace

int main(int argc, char **argv)
{
    BenchHome home;
    QApplication application(argc, argv);
    SignedInBench bench;
    if (!bench.initialized() || !bench.signIn())
        return 2;
    QTemporaryDir files;
    const QString rows2500 = writeFile(files, "2500.csv", 0, 2500);
    const QString big = writeFile(files, "big.csv", qint64(100) << 20, 0);

    {
        CsvImportWidget wizard(&bench.communicator());
        StretchMeter meter;
        QElapsedTimer clock;
        chooseFile(wizard, rows2500, meter, clock);
        if (!serveUntil([&] { return wizard.currentPage() == wizard.selectContactsPage(); })
            || !serveUntil([&] { return !wizard.model()->isImporting(); }))
            return 3;
        const double read = clock.nsecsElapsed() / 1e6;
        const qint64 readStretch = meter.longestSoFar();
        wizard.model()->setAllSelected(true);
        meter.start();
        QElapsedTimer saving;
        saving.start();
        wizard.next();
        if (!serveUntil([&] { return !wizard.finishPage()->isSaving(); }))
            return 4;
        const double saved = saving.nsecsElapsed() / 1e6;
        std::printf("2,500 rows: read into the table %.1f ms (GUI max %lld ms), saved %.1f ms (GUI max %lld ms), "
                    "total %.1f ms; %s\n",
            read, static_cast<long long>(readStretch), saved, static_cast<long long>(meter.longestSoFar()),
            clock.nsecsElapsed() / 1e6, qPrintable(wizard.finishPage()->resultText()));
    }
    {
        CsvImportWidget wizard(&bench.communicator());
        StretchMeter meter;
        QElapsedTimer clock;
        chooseFile(wizard, big, meter, clock);
        if (!serveUntil([&] { return !wizard.selectCsvPage()->isReading(); }))
            return 5;
        std::printf("100 MB file: \"%s\" after %.1f ms (GUI max %lld ms)\n",
            qPrintable(wizard.selectCsvPage()->errorText()), clock.nsecsElapsed() / 1e6,
            static_cast<long long>(meter.longestSoFar()));
    }
    QThreadPool::globalInstance()->waitForDone();
    bench.signOut();
    return 0;
}
