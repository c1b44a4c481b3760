#pragma once

#include "ContactCollator.h"

#include <QLocale>

// For one test: a machine whose locale orders by code (C) and a window in
// another language; both are put back afterwards.
class ScopedWindowLanguage
{
public:
    explicit ScopedWindowLanguage(const QLocale &language)
        : m_before(QLocale())
    {
        QLocale::setDefault(QLocale::c());
        ContactCollator::setLanguage(language);
    }

    ~ScopedWindowLanguage()
    {
        QLocale::setDefault(m_before);
        ContactCollator::setLanguage(m_before);
    }

    ScopedWindowLanguage(const ScopedWindowLanguage &) = delete;
    ScopedWindowLanguage &operator=(const ScopedWindowLanguage &) = delete;

private:
    QLocale m_before;
};
