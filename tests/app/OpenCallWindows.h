#pragma once

#include "LumadeskWindow.h"
#include "OperatorManager.h"
#include "SingleCallWidget.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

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

// Signs in with the test account of the "DI-DI" profile, whose mock back-end
// rings two calls on "Simulate calls".
inline void signInWithSimulatedCalls(TestApplication &app, const LumadeskWindow &window)
{
    ASSERT_TRUE(app.communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_DI_DI));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
}
