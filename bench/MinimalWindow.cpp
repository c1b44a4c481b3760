// The floor of the start-up benchmark: the least Qt Widgets program that shows
// one window. Prints the time (milliseconds since 1970) at which its window was
// shown, then quits.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Minimal window"));
    window.show();
    std::printf("shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
