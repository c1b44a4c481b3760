#include "ContactCollator.h"

#include <QCollator>

#include <atomic>
#include <mutex>

namespace {

std::mutex languageMutex;
QLocale chosenLanguage;
bool languageChosen = false;
std::atomic<int> languageGeneration {0};

} // namespace

void ContactCollator::setLanguage(const QLocale &language)
{
    std::lock_guard<std::mutex> locker(languageMutex);
    chosenLanguage = language;
    languageChosen = true;
    ++languageGeneration;
}

QLocale ContactCollator::language()
{
    std::lock_guard<std::mutex> locker(languageMutex);
    return languageChosen ? chosenLanguage : QLocale();
}

int ContactCollator::compare(const QString &a, const QString &b)
{
    // A collator is costly to make and not to be shared between threads.
    thread_local QCollator collator;
    thread_local int madeFor = -1;
    thread_local QLocale madeLocale;
    const int generation = languageGeneration.load();
    // Until a language is chosen, the default locale may still change.
    if (madeFor != generation || (generation == 0 && QLocale() != madeLocale)) {
        madeLocale = language();
        collator = QCollator(madeLocale);
        madeFor = generation;
    }
    return collator.compare(a, b);
}
