#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "LoggedInWidget.h"
#include "LumadeskWindow.h"
#include "LyncLoginManager.h"
#include "NoContactsWidget.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "TestApplication.h"

#include "FakeLyncPluginControl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolButton>

namespace {

Service *createLyncOverTheStandIn(int, ServiceManager *manager, CLStatusCode *result)
{
    *result = CLStatusCode();
    return new LyncLoginManager(manager->GetCommunicator(), FakeLyncPluginControl::folder());
}

bool hasContact(QAbstractItemModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(AbstractContactsModel::DisplayNameRole).toString() == name)
            return true;
    }
    return false;
}

} // namespace

// The program with a Lync plug-in beside it, over the test account: the
// status bar's Skype indicator and the empty-list placeholder follow the
// client, its contacts join the address book, a call started in the client is
// placed, and the client hears that the user is busy while a call is up.
TEST(LyncPanelTest, TheSignedInWindowFollowsTheClient)
{
    FakeLyncPluginControl plugin;
    ASSERT_TRUE(plugin.isLoaded()) << "the stand-in plug-in is built in " << plugin.folder().toStdString();
    plugin.addContact(1, u"Ana Lima", u"+351210000001", nullptr, 0);
    // Before the core is made: its Lync service then looks beside the stand-in.
    ASSERT_TRUE(ServiceManager::RegisterServiceClass(kLyncPluginServiceId, &createLyncOverTheStandIn));
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(OperatorManager::OPCO_KS_PT));
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
    ASSERT_TRUE(application().isLyncAvailable());
    // Without the user's own address book the empty list speaks of the client.
    application().communicator()->GetConfigurationManager()->SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, false, false);

    LumadeskWindow window;
    ASSERT_TRUE(application().login(QStringLiteral("plink"), QStringLiteral("secret")));
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; }));
    QToolButton *indicator = window.loggedInWidget()->skypeIndicator();
    auto *placeholder = window.findChild<NoContactsWidget *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(indicator->isHidden()) << "the client has not said it is ready";
    EXPECT_EQ(placeholder->mainText(), QStringLiteral("Skype for Business is not connected"));

    ASSERT_TRUE(plugin.setReady(true));
    EXPECT_TRUE(waitUntil([&] { return indicator->isHidden(); }));
    EXPECT_TRUE(placeholder->isLyncReady());
    AddressBookModel *book = application().addressBookController()->addressBookModel();
    EXPECT_TRUE(waitUntil([&] { return hasContact(book, QStringLiteral("Ana Lima")); }))
        << "the client's contacts are read once it settled";

    QSignalSpy failed(&application(), &OrbilineApplication::lyncIntegrationFailed);
    ASSERT_TRUE(plugin.fatalError());
    EXPECT_TRUE(waitUntil([&] { return !indicator->isHidden() && failed.count() == 1; }));
    ASSERT_TRUE(plugin.setReady(true));
    EXPECT_TRUE(waitUntil([&] { return indicator->isHidden(); }));

    CallsModel *calls = application().callsController()->callsModel();
    const int before = calls->rowCount();
    ASSERT_TRUE(plugin.startCall(1));
    ASSERT_TRUE(waitUntil([&] { return calls->rowCount() > before; }));
    const QPersistentModelIndex call = calls->index(calls->rowCount() - 1, 0);
    EXPECT_EQ(call.data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("+351210000001"));
    EXPECT_EQ(plugin.busy(), 1);
    // The row is placed first and takes its call's id once the back-end reports the call.
    ASSERT_TRUE(waitUntil([&] { return !call.data(CallsModel::CallIdRole).toString().isEmpty(); }));
    EXPECT_TRUE(calls->terminate(call));
    EXPECT_TRUE(waitUntil([&] { return calls->rowCount() == 0 && plugin.busy() == 0; }));

    ASSERT_TRUE(application().logout());
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLogin; }));
    EXPECT_EQ(plugin.wrappers(), 0) << "sign-out ends the integration";
    EXPECT_EQ(plugin.outstanding(), 0);
}
