// The floor of the start-up benchmark: the least Qt Widgets program that shows
// one window. Prints the time (milliseconds since 1970) at which its window was
// shown, then quits.
//
// With --styled it first does what the program's look costs: registers the
// shipped fonts, installs the English catalogues, applies the base and the
// 100 % style sheets, and shows a small form in that style (the styled floor).
#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

// Outside any namespace: Q_INIT_RESOURCE declares the resource's function.
// Prints what each step took ("look fonts <ms> catalogues <ms> sheets <ms>").
static void applyLook(QApplication &application)
{
    QElapsedTimer step;
    step.start();
    Q_INIT_RESOURCE(lumadesk);
    QDirIterator fontFiles(QStringLiteral(":/fonts"));
    while (fontFiles.hasNext())
        QFontDatabase::addApplicationFont(fontFiles.next());
    QFont::insertSubstitution(QStringLiteral("Kestrane Rg"), QStringLiteral("Open Sans"));
    const qint64 fonts = step.restart();
    for (const char *catalogue : {"lumadesk.en.qm", "KS-UK/lumadesk.en.qm"}) {
        auto *translator = new QTranslator(&application);
        translator->load(QLatin1String(catalogue), QStringLiteral(":/i18n"));
        QApplication::installTranslator(translator);
    }
    const qint64 catalogues = step.restart();
    QByteArray sheets;
    for (const char *sheet : {":/stylesheets/v2/lumaDesk.qss", ":/stylesheets/v2/font_size_100.qss"}) {
        QFile file {QString::fromLatin1(sheet)};
        if (file.open(QIODevice::ReadOnly))
            sheets += file.readAll();
    }
    application.setStyleSheet(QString::fromUtf8(sheets));
    std::printf("look fonts %lld catalogues %lld sheets %lld\n", static_cast<long long>(fonts),
        static_cast<long long>(catalogues), static_cast<long long>(step.elapsed()));
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const bool styled = argc > 1 && std::strcmp(argv[1], "--styled") == 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Minimal window")));
    if (styled) {
        applyLook(application);
        layout->addWidget(new QLineEdit);
        auto *button = new QPushButton(QCoreApplication::translate("LoginWidget", "Login"));
        button->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
        layout->addWidget(button);
    }
    window.show();
    std::printf("shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
