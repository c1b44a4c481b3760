#pragma once

#include "LumadeskWindow.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>

// The call windows the main window has open.
inline QList<SingleCallWidget *> callWindows(const LumadeskWindow &window)
{
    QList<SingleCallWidget *> windows;
    for (QWidget *open : window.callWindows())
        if (auto *call = qobject_cast<SingleCallWidget *>(open))
            windows << call;
    return windows;
}

// Serves events, deferred deletions included, until done() holds.
inline bool waitServingDeletes(const std::function<bool()> &done)
{
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}
