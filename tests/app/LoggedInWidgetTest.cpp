/*
 * Drives the signed-in panel through its widgets and seams and checks what it shows, what it sends
 * to the back-end and how it follows the answers. A test first chooses the operator and English,
 * then builds a bare panel or a whole window, and signs in where a back-end is needed. Requests go
 * out by clicks, triggers or direct calls; answers come back through the calls model, so tests
 * wait on its signals or poll with a time-limited condition. The application, its settings and its
 * forwarding rules are shared between tests, hence the resets at the end of many of them. Sign-out
 * needs the window, so the window has to outlive the signed-in user.
 */
#include "LoggedInWidget.h"

#include "AbstractContactsModel.h"
#include "CLContactPhoneNumber.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsForwardActionData.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ErrorLogController.h"
#include "ErrorLogManager.h"
#include "ErrorLogModel.h"
#include "LumadeskWindow.h"
#include "LyncLoginManager.h"
#include "NoContactsWidget.h"
#include "OperatorManager.h"
#include "TestApplication.h"
#include "WholeRowsShown.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QActionGroup>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {

// A stand-in for the contacts and calls views, with the signals the panel looks for.
class FakeView : public QWidget
{
    Q_OBJECT

public:
    QString selected;
    QString searchText;
    // Counted rather than flagged, so that a test can tell one search reset after a call from
    // several.
    int resets = 0;
    LoggedInWidget::ContextMenuHook hook;

    // The contact passed in is ignored: the answer depends on the selected text alone. An empty
    // selection gives a default detail, which stands for "nothing to call"; otherwise the phone
    // number is returned as its base detail type.
    CLContactDetail selectedNumber(CLContact *) const
    {
        CLContactPhoneNumber number;
        number.setNumber(selected);
        return selected.isEmpty() ? CLContactDetail() : number;
    }

signals:
    // The tests emit these directly in place of a user's action. As the class is declared in a
    // source file, its moc output has to be included at the end of this one, or the signals would
    // have no definitions.
    void makeCallTriggered();
    void phoneNumberDialed(QString number);
    void userAttentionRequiredChanged(bool requiresAttention);
};

// A stand-in for the call-transfer pop-up, with its signals.
class FakePicker : public QWidget
{
    Q_OBJECT

public:
    enum TransferType {
        Blind = 0,
    };
    Q_ENUM(TransferType)

    explicit FakePicker(QWidget *parent)
        : QWidget(parent, Qt::Popup)
    { }

signals:
    // The enum is written with its class, since moc records parameter types as spelled and a
    // connection made by signature text compares that spelling.
    void callTransferTriggered(QModelIndex index, FakePicker::TransferType type);
    void callTransferCanceled();
};

// Leaves the shared application with a known operator and with English texts, which the expected
// strings in most tests rely on. An ASSERT here returns from this helper only: the test is marked
// as failed, but its next line still runs.
void chooseOperator(int opCoIndex)
{
    ASSERT_TRUE(application().communicator()->GetOperatorManager()->SetCurrentOperator(opCoIndex));
    // Lets events queued by the operator change run before the language is set, so that none of
    // them arrives in the middle of the test that follows.
    QCoreApplication::processEvents();
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}

CallsModel *callsModel()
{
    return application().callsController()->callsModel();
}

// May be null: SignedIn counts a non-null result as part of being signed in, and the tests
// dereference it only after checking that.
CallsOperations *operations()
{
    return application().communicator()->GetCallsOperations();
}

// The test account signed in with the window on its signed-in page; signs
// out when it goes.
class SignedIn
{
public:
    // The steps are chained with && so that each runs only if the one before succeeded: login
    // accepted, page switched, operations present. A constructor cannot hold a fatal gtest
    // assertion, so the result is kept for the test to assert through ok().
    explicit SignedIn(LumadeskWindow &window)
        : m_window(window)
    {
        m_ok = application().login(QStringLiteral("plink"), QStringLiteral("secret"))
            && waitUntil([&] { return window.currentPage() == LumadeskWindow::PageLoggedIn; })
            && operations() != nullptr;
    }
    // Waits for the login page as well as asking for it, so that the sign-out has run its course
    // before the window is destroyed or another test signs in. The outcome of the wait is not
    // reported.
    ~SignedIn()
    {
        application().logout();
        waitUntil([&] { return m_window.currentPage() == LumadeskWindow::PageLogin; });
    }
    bool ok() const { return m_ok; }

private:
    // A reference, not ownership: the window must be declared before this object, so that it is
    // destroyed after it.
    LumadeskWindow &m_window;
    bool m_ok = false;
};

// Gives a menu as a flat list that can be compared in one go. A separator becomes "-" whatever
// text it carries, so a titled section and a plain line look the same here.
QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The panel exposes the action group of a type, not its submenu; the submenu is reached as the
// group's parent. Null if there is no such group or its parent is not a menu.
QMenu *submenu(LoggedInWidget &panel, int cfwType)
{
    QActionGroup *group = panel.cfwGroup(cfwType);
    return group ? qobject_cast<QMenu *>(group->parent()) : nullptr;
}

// Finds the first entry whose whole text matches, count and brackets included. Null when the
// submenu or the entry is absent, which one test uses to wait until an entry appears.
QAction *entry(LoggedInWidget &panel, int cfwType, const QString &text)
{
    QMenu *menu = submenu(panel, cfwType);
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// What a tooltip shows: Qt reads it as markup only when it looks like markup.
QString shownText(const QString &tip)
{
    // A tooltip is handed to the same guess Qt makes, then read back as plain text. An unescaped
    // tag would vanish from the result, while properly escaped markup comes back as it was
    // written.
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

// Sets forwarding in the back-end as the server would and waits for the panel.
void reportForwarding(int type, const QString &number, int ringCount = 0, bool enabled = true)
{
    // The spy is set up before the change is made, so that a signal sent from within the call is
    // counted too and the wait below cannot miss it.
    QSignalSpy changed(callsModel(), &CallsModel::cfwSettingsChanged);
    CallsForwardingSettings settings;
    settings.enabled = enabled;
    settings.number = number;
    settings.ringCount = ringCount;
    // Goes straight to the back-end operations, not through the panel's menus, so the panel learns
    // of the rule only from the answer. Code 0 is success.
    ASSERT_EQ(operations()->SetCallsForwardingSettings(type, settings).code(), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
}

// One row for each identity type the menus treat differently. The PC row has no number, and the
// numbers lack the leading "+" that the menus are expected to add: "351210000000" is shown as
// "+351210000000".
QList<ClipInfo> accountNumbers()
{
    QList<ClipInfo> clips;
    const struct
    {
        // Type 7 has no named constant here: it plays the identity type the panel does not know
        // and must leave out of its menus.
        int type;
        const char16_t *id;
        const char16_t *number;
    } rows[] = {
        {ClipInfo::TypePC, u"PC", u""},
        {ClipInfo::TypeFixed, u"*31#", u"351210000000"},
        {ClipInfo::TypeMobile, u"*32#", u"351910000000"},
        {ClipInfo::TypeCompany, u"*33#", u"351210009999"},
        {7, u"*37#", u"351210007777"},
    };
    for (const auto &row : rows) {
        ClipInfo clip;
        clip.type = row.type;
        clip.id = CLString(row.id);
        clip.number = CLString(row.number);
        clips.append(clip);
    }
    return clips;
}

// The test account signed in, with the window on its signed-in page.
class LoggedInWidgetSignedInTest : public ::testing::Test
{
protected:
    // The operator comes first, since the window and the sign-in are made under it. A fatal
    // failure here, in the helper too, keeps the test body from running; TearDown runs all the
    // same.
    void SetUp() override
    {
        chooseOperator(OperatorManager::OPCO_KS_PT);
        m_window.reset(new LumadeskWindow);
        m_user.reset(new SignedIn(*m_window));
        ASSERT_TRUE(m_user->ok());
    }
    void TearDown() override
    {
        // The user goes before the window, because signing out waits on that window's current
        // page. Either pointer may still be null if SetUp stopped early, and resetting a null
        // pointer does nothing.
        m_user.reset();
        m_window.reset();
    }
    LumadeskWindow &window() { return *m_window; }
    LoggedInWidget &panel() { return *m_window->loggedInWidget(); }

private:
    // Declared before the user for the same reason: members are destroyed in reverse order, so the
    // window would go last even without TearDown.
    std::unique_ptr<LumadeskWindow> m_window;
    std::unique_ptr<SignedIn> m_user;
};

} // namespace

// No Lync plug-in lies beside the test program: the test account signs in as
// ever, and nothing asks the user to sign into Skype for Business.
TEST_F(LoggedInWidgetSignedInTest, WithoutALyncPluginNothingWarnsOfSkypeForBusiness)
{
    LyncLoginManager *lync = application().communicator()->GetLyncLoginManager();
    ASSERT_NE(lync, nullptr) << "the Lync service is part of the program";
    EXPECT_FALSE(lync->IsLyncAvailable());
    EXPECT_FALSE(application().isLyncReady());
    // isHidden() asks for the indicator's own state; a visibility test would also pass merely
    // because some parent widget was not shown.
    EXPECT_TRUE(panel().skypeIndicator()->isHidden());
    auto *placeholder = window().findChild<NoContactsWidget *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder->mainText(), QStringLiteral("Skype for Business is not connected"));
}

// The do-not-disturb button as the calls model's state sets it: the low bits
// choose the text and the check, the pending bit disables the button and the
// forwarding indicator; an unknown state keeps the text and the check.
TEST(LoggedInWidgetTest, TheDoNotDisturbButtonShowsTheState)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LoggedInWidget panel;
    panel.cfwIndicator()->show();
    const struct
    {
        // Each row gives the state set first, the state under test and what the button must then
        // show. For 0x81 the pending bit 0x80 disables the button while the low bits 0x01 give
        // "on" and the check. 0x05 matches no known state, so after "off" the text and the empty
        // check stay, and without 0x80 the button is enabled.
        const char *name;
        int before;
        int state;
        const char *text;
        bool checked;
        bool enabled;
    } cases[] = {
        {"on, pending", CallsModel::DND_STATE_OFF, 0x81, "DND: on", true, false},
        {"off, confirmed", CallsModel::DND_STATE_ON, 0x02, "DND: off", false, true},
        {"on, confirmed", CallsModel::DND_STATE_OFF, 0x01, "DND: on", true, true},
        {"off, pending", CallsModel::DND_STATE_ON, 0x82, "DND: off", false, false},
        {"error keeps the check", CallsModel::DND_STATE_ON, 0x00, "DND: err", true, true},
        {"error while pending", CallsModel::DND_STATE_OFF, 0x80, "DND: err", false, false},
        {"unknown after off", CallsModel::DND_STATE_OFF, 0x05, "DND: off", false, true},
        {"unknown after on, pending", CallsModel::DND_STATE_ON, 0x85, "DND: on", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the button into a known text and check first; the rows that expect something to be
        // kept would otherwise depend on the row before them.
        panel.updateDndState(c.before);
        panel.updateDndState(c.state);
        EXPECT_EQ(panel.dndButton()->text(), QLatin1String(c.text));
        EXPECT_EQ(panel.dndButton()->isChecked(), c.checked);
        EXPECT_EQ(panel.dndButton()->isEnabled(), c.enabled);
        EXPECT_EQ(panel.cfwIndicator()->isEnabled(), c.enabled);
    }
}

// A click on the button goes to the back-end through the calls model; the
// button waits, disabled, for the answer, which the tray icon follows too.
TEST_F(LoggedInWidgetSignedInTest, DoNotDisturbRoundTripsThroughTheBackEnd)
{
    // "this->" is needed here: the new variable is already in scope in its own initialiser and
    // would hide the method of the same name.
    LumadeskWindow &window = this->window();
    LoggedInWidget &panel = this->panel();
    QSignalSpy states(callsModel(), &CallsModel::dndStateChanged);

    panel.dndButton()->click();
    // No wait before this: the pending state is announced within the click itself. The first
    // signal is examined, not the last, because the confirmed state follows it later.
    ASSERT_GE(states.count(), 1);
    EXPECT_EQ(states.first().value(0).toInt(), CallsModel::DND_STATE_ON | CallsModel::DND_STATE_PENDING);
    ASSERT_TRUE(waitUntil([&] { return panel.dndButton()->isEnabled(); }));
    EXPECT_EQ(panel.dndButton()->text(), QStringLiteral("DND: on"));
    EXPECT_TRUE(panel.dndButton()->isChecked());
    EXPECT_EQ(window.trayIconName(), QStringLiteral(":/images/v2/Kestrane/Kes_red_DND_16x16.png"));

    panel.dndButton()->click();
    // Checked before waiting. If the click did not disable the button at once, the wait for an
    // enabled button would succeed immediately and prove nothing about the answer.
    EXPECT_FALSE(panel.dndButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return panel.dndButton()->isEnabled(); }));
    EXPECT_EQ(panel.dndButton()->text(), QStringLiteral("DND: off"));
    EXPECT_EQ(window.trayIconName(), QStringLiteral(":/images/v2/Kestrane/Kes_red_16x16.png"));
    EXPECT_FALSE(panel.dndButton()->isChecked());
}

// The submenus of each forwarding type: Off, the voicemail number, the
// account's fixed and mobile numbers, Other...; no trailing double separator
// when there is nothing between.
TEST(LoggedInWidgetTest, TheForwardingMenuListsTheAccountsTargets)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    LoggedInWidget &panel = *window.loggedInWidget();
    EXPECT_FALSE(panel.cfwIndicator()->isVisibleTo(&panel)) << "hidden until a back-end offers forwarding";
    // Declared after the window, so that it signs out while the window still exists.
    SignedIn user(window);
    ASSERT_TRUE(user.ok());
    // The indicator reads as a word, with the forwarding picture beside it.
    EXPECT_TRUE(panel.cfwIndicator()->text().endsWith(QStringLiteral("Forwarding")))
        << panel.cfwIndicator()->text().toStdString();
    ConfigurationManager *settings = application().communicator()->GetConfigurationManager();
    // Remembered because the cases below overwrite this shared setting; it is written back at the
    // end of the test.
    const QString voicemail = settings->GetQString(CM_PROP_MISC_VOICEMAIL_NUMBER, nullptr);

    // The fixed entries are "Off", a separator and "Other..."; known targets go between them and
    // bring a second separator along. With no target there is a single "-", not two in a row. The
    // PC and company identities are not offered as targets.
    const struct
    {
        const char *name;
        const char *voicemail;
        bool account;
        QStringList texts;
    } cases[] = {
        {"nothing but the fixed entries", "", false, {"Off", "-", "Other..."}},
        {"voicemail only", "45050", false, {"Off", "-", "Voicemail (45050)", "-", "Other..."}},
        {"account numbers", "", true, {"Off", "-", "Fixed (+351210000000)", "Mobile (+351910000000)", "-", "Other..."}},
        {"both", "45050", true,
            {"Off", "-", "Voicemail (45050)", "Fixed (+351210000000)", "Mobile (+351910000000)", "-", "Other..."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(QLatin1String(c.voicemail)), false);
        // Copied for the lambda, so that the source held by the panel refers to nothing in the
        // table, which is destroyed before the window.
        const bool account = c.account;
        panel.setClipSource([account](QList<ClipInfo> &clips) {
            // The list is filled even where false is returned, so the cases without account
            // numbers also check that the panel goes by the return value and not by what it finds
            // in the list.
            clips = accountNumbers();
            return account;
        });
        panel.setupServiceMenus();
        ASSERT_TRUE(panel.cfwIndicator()->isVisibleTo(&panel));
        ASSERT_EQ(panel.cfwIndicator()->menu(), panel.cfwMenu());
        // Collects only the actions that open a submenu, as the menu also holds a titled
        // separator.
        QStringList titles;
        for (QAction *action : panel.cfwMenu()->actions()) {
            if (action->menu())
                titles.append(action->menu()->title());
        }
        EXPECT_EQ(titles, (QStringList {"Immediate", "On no answer", "On Busy"}));
        // The types are 1 for immediate, 2 for busy and 3 for no answer, whereas the menu shows
        // them in the order 1, 3, 2. A number used here is therefore not a position in the menu.
        for (int type : {1, 2, 3})
            EXPECT_EQ(entryTexts(submenu(panel, type)), c.texts) << "type " << type;
        EXPECT_TRUE(entry(panel, 1, QStringLiteral("Off"))->isChecked()) << "nothing forwarded yet";
    }

    // Choosing a number sends it, enabled; the indicator waits for the answer.
    QSignalSpy changed(callsModel(), &CallsModel::cfwSettingsChanged);
    entry(panel, 2, QStringLiteral("Mobile (+351910000000)"))->trigger();
    EXPECT_FALSE(panel.cfwIndicator()->isEnabled());
    // Both conditions are needed: the signal shows that an answer came, the enabled indicator that
    // the panel has dealt with it. The checks below read both the back-end and the menu.
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0 && panel.cfwIndicator()->isEnabled(); }));
    const CallsForwardingSettings busy = operations()->GetCallsForwardingSettings(2, nullptr);
    EXPECT_TRUE(busy.enabled);
    EXPECT_EQ(busy.number, QStringLiteral("+351910000000"));
    EXPECT_TRUE(entry(panel, 2, QStringLiteral("Mobile (+351910000000)"))->isChecked());
    EXPECT_TRUE(panel.dndButton()->isEnabled()) << "the answer settles the pending state";

    entry(panel, 2, QStringLiteral("Off"))->trigger();
    // Polls the back-end itself, as the signal spy already holds the count from the change before
    // and would not have to wait.
    ASSERT_TRUE(waitUntil([&] { return !operations()->GetCallsForwardingSettings(2, nullptr).enabled; }));
    settings->SetStringValue(CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(voicemail), false);
}

// Numbers the server reports that no entry holds become custom entries before
// Other..., at most three; a fourth takes over the one used longest ago.
// Immediate forwarding disables the other two types, here and in a contact's
// context menu, and marks the indicator.
TEST_F(LoggedInWidgetSignedInTest, ReportedTargetsAreRememberedAndImmediateForwardingRulesTheOthers)
{
    LoggedInWidget &panel = this->panel();
    // With no account numbers and no voicemail number, the submenus start with their fixed entries
    // alone, so that whatever else appears comes from a reported number.
    panel.setClipSource([](QList<ClipInfo> &) { return false; });
    application().communicator()->GetConfigurationManager()->SetStringValue(
        CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(u""), false);
    panel.setupServiceMenus();

    // The second report of 1001 adds no entry but counts as a new use. The order of use is then
    // 1002, 1003, 1001, although the menu still lists 1001 first.
    for (const char *number : {"1001", "1002", "1003", "1001"})
        reportForwarding(1, QLatin1String(number));
    EXPECT_EQ(entryTexts(submenu(panel, 1)), (QStringList {"Off", "-", "1001", "1002", "1003", "Other..."}));
    // All three custom places are taken, so 1004 replaces 1002 where it stood, in the middle, and
    // the other entries keep their positions.
    reportForwarding(1, QStringLiteral("1004"));
    EXPECT_EQ(entryTexts(submenu(panel, 1)), (QStringList {"Off", "-", "1001", "1004", "1003", "Other..."}))
        << "1002 was used longest ago";
    QAction *recycled = entry(panel, 1, QStringLiteral("1004"));
    ASSERT_NE(recycled, nullptr);
    EXPECT_TRUE(recycled->isChecked());
    // The entry's data is checked besides its text: it is what the entry forwards to when chosen,
    // so a place taken over with new text but old data would forward to 1002.
    const CallsForwardActionData data = CallsForwardActionData::fromVariant(recycled->data());
    EXPECT_EQ(data.cfwType, 1);
    EXPECT_EQ(data.settings.number, QStringLiteral("1004"));

    // The ring count reappears in the tooltip as "after 20 seconds". Immediate forwarding to 1004
    // is still in force, so this rule is listed in the tooltip while its group is disabled below.
    reportForwarding(3, QStringLiteral("555"), 20);
    const QString tip = shownText(panel.cfwIndicator()->toolTip());
    EXPECT_EQ(tip,
        QStringLiteral("Calls Forwarding:\n - Immediate -> 1004\n - On no answer -> 555 (after 20 seconds)\n"
                       " - On Busy -> Off"));
    // The indicator's mark is a dynamic property, and the forwarding rule for type 1 alone decides
    // it here.
    EXPECT_TRUE(panel.cfwIndicator()->property("immediateEnabled").toBool());
    EXPECT_TRUE(panel.cfwGroup(1)->isEnabled());
    EXPECT_FALSE(panel.cfwGroup(3)->isEnabled());
    EXPECT_FALSE(panel.cfwGroup(2)->isEnabled());

    QMenu context;
    ASSERT_TRUE(panel.addCfwContextMenu(QStringLiteral("2000"), &context));
    // The hook adds a single action whose submenu holds one entry for each type, in menu order: 0
    // is immediate, 1 no answer, 2 busy.
    QMenu *setup = context.actions().value(0)->menu();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->title(), QStringLiteral("Setup call forward"));
    EXPECT_EQ(entryTexts(setup), (QStringList {"Immediate", "On no answer", "On Busy"}));
    EXPECT_TRUE(setup->actions().at(0)->isEnabled());
    EXPECT_FALSE(setup->actions().at(1)->isEnabled());
    EXPECT_FALSE(setup->actions().at(2)->isEnabled());
    // A contact whose number is already the immediate target gets the immediate entry disabled,
    // since choosing it would change nothing.
    QMenu sameNumber;
    ASSERT_TRUE(panel.addCfwContextMenu(QStringLiteral("1004"), &sameNumber));
    EXPECT_FALSE(sameNumber.actions().value(0)->menu()->actions().at(0)->isEnabled()) << "already the target";

    // Switching immediate forwarding off from the context menu frees the others.
    setup->actions().at(0)->trigger();
    // The trigger above does not switch forwarding off: it sends 2000 as the new immediate target,
    // as the check after the wait shows. Until the answer comes, a context menu built for another
    // contact has its submenu disabled and empty. It must be built before events are processed, or
    // the answer could already be in.
    QMenu inFlight;
    ASSERT_TRUE(panel.addCfwContextMenu(QStringLiteral("3000"), &inFlight));
    EXPECT_FALSE(inFlight.actions().value(0)->menu()->isEnabled()) << "a change is on its way";
    EXPECT_TRUE(inFlight.actions().value(0)->menu()->actions().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return panel.cfwIndicator()->isEnabled(); }));
    EXPECT_EQ(operations()->GetCallsForwardingSettings(1, nullptr).number, QStringLiteral("2000"));
    // This report, with enabled false, is what ends immediate forwarding and lets the other two
    // types be chosen again.
    reportForwarding(1, QString(), 0, false);
    EXPECT_FALSE(panel.cfwIndicator()->property("immediateEnabled").toBool());
    EXPECT_TRUE(panel.cfwGroup(3)->isEnabled());
    EXPECT_TRUE(panel.cfwGroup(2)->isEnabled());
    EXPECT_TRUE(entry(panel, 1, QStringLiteral("Off"))->isChecked());
    QMenu freed;
    ASSERT_TRUE(panel.addCfwContextMenu(QStringLiteral("2000"), &freed));
    EXPECT_TRUE(freed.actions().value(0)->menu()->actions().at(1)->isEnabled());
    // Switches off the one rule still set, so that a later test starts with no forwarding in
    // force.
    reportForwarding(3, QString(), 0, false);
}

// "Other..." opens the contact picker beside the indicator; the picked
// contact's number is sent for the type chosen. A cancel sends nothing.
TEST_F(LoggedInWidgetSignedInTest, OtherForwardsToAPickedContact)
{
    LoggedInWidget &panel = this->panel();
    ASSERT_NE(panel.numberSelector(), nullptr);
    QStandardItemModel contacts;
    auto *row = new QStandardItem(QStringLiteral("Ana Silva"));
    row->setData(QStringLiteral("+351210001234"), AbstractContactsModel::VoiceNumberRole);
    contacts.appendRow(row);
    // Row 1 has no voice number, for the pick that must send nothing; row 0 has one.
    contacts.appendRow(new QStandardItem(QStringLiteral("No number")));

    entry(panel, 2, QStringLiteral("Other..."))->trigger();
    EXPECT_TRUE(panel.numberSelector()->isVisible());
    QTest::keyClick(panel.numberSelector(), Qt::Key_Escape);
    EXPECT_FALSE(panel.numberSelector()->isVisible());
    // Runs whatever closing the pop-up has queued, so that a rule sent late by mistake would be
    // seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(operations()->GetCallsForwardingSettings(2, nullptr).enabled) << "a cancel sends nothing";
    EXPECT_TRUE(entry(panel, 2, QStringLiteral("Off"))->isChecked()) << "the check stays with the rule in force";

    panel.cfwNumberSelected(contacts.index(1, 0));
    EXPECT_FALSE(operations()->GetCallsForwardingSettings(2, nullptr).enabled) << "no number, nothing sent";
    // Row 0 has a number, yet nothing may be sent: a type chosen through "Other..." serves for one
    // pick only and is spent by now. A later pick without a new choice of type must not alter a
    // rule.
    panel.cfwNumberSelected(contacts.index(0, 0));
    EXPECT_FALSE(operations()->GetCallsForwardingSettings(2, nullptr).enabled) << "the type was used up";

    // The user picks a contact in the pop-up and confirms with OK.
    auto *picker = qobject_cast<CallTransferWidget *>(panel.numberSelector());
    ASSERT_NE(picker, nullptr) << "the transfer pop-up is the built-in picker while no other is set";
    picker->setContactsModel(&contacts);
    entry(panel, 2, QStringLiteral("Other..."))->trigger();
    ASSERT_TRUE(picker->isVisible());
    auto *view = picker->findChild<QListView *>(QStringLiteral("contactsListView"));
    auto *ok = picker->findChild<QPushButton *>(QStringLiteral("transferButton"));
    ASSERT_TRUE(view && ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // The row is looked up in the view's own model, not in the one passed to the picker. An index
    // belongs to a single model, and the view need not show the source model directly.
    const QModelIndexList ana
        = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Ana Silva"));
    ASSERT_EQ(ana.size(), 1);
    view->setCurrentIndex(ana.first());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(panel.numberSelector()->isVisible());
    // Read without a wait, since the pick reaches the back-end within the click. The new menu
    // entry comes only with the answer, so that one is waited for.
    const CallsForwardingSettings busy = operations()->GetCallsForwardingSettings(2, nullptr);
    EXPECT_TRUE(busy.enabled);
    EXPECT_EQ(busy.number, QStringLiteral("+351210001234"));
    ASSERT_TRUE(waitUntil([&] { return entry(panel, 2, QStringLiteral("+351210001234")) != nullptr; }));
    EXPECT_TRUE(entry(panel, 2, QStringLiteral("+351210001234"))->isChecked());
    reportForwarding(2, QString(), 0, false);
}

// A picker from the factory takes the built-in one's place and is heard
// through its transfer signals.
TEST_F(LoggedInWidgetSignedInTest, APickerFromTheFactoryJoinsThePanel)
{
    LoggedInWidget &panel = this->panel();
    // Set by the factory when the panel calls it, so a null pointer after "Other..." would mean
    // that the factory was not used. The panel is the picker's parent's side of the deal: the test
    // never deletes it.
    FakePicker *made = nullptr;
    panel.setNumberSelectorFactory([&made](QWidget *parent) { return made = new FakePicker(parent); });
    QStandardItemModel contacts;
    auto *row = new QStandardItem(QStringLiteral("Rui Costa"));
    row->setData(QStringLiteral("+351210005678"), AbstractContactsModel::VoiceNumberRole);
    contacts.appendRow(row);

    entry(panel, 3, QStringLiteral("Other..."))->trigger();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(panel.numberSelector(), made);
    EXPECT_EQ(made->objectName(), QStringLiteral("cfwNumberSelector"));
    EXPECT_TRUE(made->isVisible());
    emit made->callTransferCanceled();
    EXPECT_FALSE(made->isVisible());

    // No new "Other..." precedes this pick: the cancel signal only hides the picker and leaves
    // type 3 chosen, so the number is still sent for it.
    emit made->callTransferTriggered(contacts.index(0, 0), FakePicker::Blind);
    const CallsForwardingSettings noAnswer = operations()->GetCallsForwardingSettings(3, nullptr);
    EXPECT_TRUE(noAnswer.enabled);
    EXPECT_EQ(noAnswer.number, QStringLiteral("+351210005678"));
    reportForwarding(3, QString(), 0, false);
}

// Numbers and identities from the server are text: markup shows as written
// and '&' does not turn into a shortcut.
TEST_F(LoggedInWidgetSignedInTest, NetworkTextsShowAsPlainText)
{
    LoggedInWidget &panel = this->panel();
    // Holds an image tag, a link and a bare "&", so that one string tries both the rich text of
    // the tooltip and the shortcut marking of the menu.
    const QString markup = QStringLiteral("<img src=\"file:///tmp/x.png\">&<a href=\"x\">y</a>");
    reportForwarding(1, markup);
    EXPECT_TRUE(shownText(panel.cfwIndicator()->toolTip()).contains(QStringLiteral("Immediate -> ") + markup));
    // Searched by the number in the entry's data, because its text has "&" doubled and so differs
    // from what was reported.
    QAction *custom = nullptr;
    for (QAction *action : submenu(panel, 1)->actions()) {
        if (CallsForwardActionData::fromVariant(action->data()).settings.number == markup)
            custom = action;
    }
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->isChecked());
    // Undoing the doubling must give back the reported string exactly; the check after it confirms
    // that no "&" was left single to make a shortcut.
    EXPECT_EQ(custom->text().replace(QStringLiteral("&&"), QStringLiteral("&")), markup);
    EXPECT_TRUE(QKeySequence::mnemonic(custom->text()).isEmpty());
    reportForwarding(1, QString(), 0, false);
}

// The caller-id selector: shown only for the "USER" selection; unknown
// identity types are skipped; a choice is stored.
TEST(LoggedInWidgetTest, TheCallerIdMenuOffersTheAccountsIdentities)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    ConfigurationManager *settings = application().communicator()->GetConfigurationManager();
    LoggedInWidget panel;
    panel.setClipSource([](QList<ClipInfo> &clips) {
        clips = accountNumbers();
        return true;
    });
    // Lower case on purpose: the selection is compared with its case, so "user" must leave the
    // selector hidden where "USER" shows it.
    settings->SetStringValue(CM_PROP_MISC_CLIP_SELECTION, CLString(u"user"), false);
    panel.setupServiceMenus();
    EXPECT_FALSE(panel.cliButton()->isVisibleTo(&panel));

    // The stored identity is set before the menus are built, as the button's text is taken from
    // it: "*32#" is the mobile row, hence "ACLI: +351910000000 (Mobile)".
    settings->SetStringValue(CM_PROP_USER_CLIP_ID, CLString(u"*32#"), false);
    settings->SetStringValue(CM_PROP_MISC_CLIP_SELECTION, CLString(u"USER"), false);
    panel.setupServiceMenus();
    ASSERT_TRUE(panel.cliButton()->isVisibleTo(&panel));
    EXPECT_EQ(entryTexts(panel.cliMenu()),
        (QStringList {"-", "PC", "+351210000000 (Fixed)", "+351910000000 (Mobile)", "+351210009999 (Company)"}));
    EXPECT_EQ(panel.cliButton()->text(), QStringLiteral("ACLI: +351910000000 (Mobile)"));

    // Position 0 is the separator and 1 is PC, so 2 is the fixed number. What gets stored is the
    // identity's id, "*31#", not the number shown.
    panel.cliMenu()->actions().at(2)->trigger();
    EXPECT_EQ(settings->GetQString(CM_PROP_USER_CLIP_ID, nullptr), QStringLiteral("*31#"));
    EXPECT_EQ(panel.cliButton()->text(), QStringLiteral("ACLI: +351210000000 (Fixed)"));

    // With no identities to offer, the menu is empty and the button falls back to PC, although
    // "*31#" is still the stored choice.
    panel.setClipSource([](QList<ClipInfo> &) { return false; });
    panel.setupServiceMenus();
    EXPECT_EQ(panel.cliButton()->text(), QStringLiteral("ACLI: PC"));
    EXPECT_TRUE(panel.cliMenu()->actions().isEmpty());
    settings->SetStringValue(CM_PROP_MISC_CLIP_SELECTION, CLString(u"OFF"), false);
    settings->SetStringValue(CM_PROP_USER_CLIP_ID, CLString(u"PC"), false);
}

// The views join through their seams: the tabs and the shortcut switch pages,
// a call request reaches the window with the view's selection, a dialled
// number becomes a call, and the calls view can ask for attention.
TEST(LoggedInWidgetTest, TheViewsJoinThePanelAndTheWindow)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    LoggedInWidget &panel = *window.loggedInWidget();
    QStringList placed;
    // Takes the place of the window's own way of calling, so the first part of the test needs
    // neither a sign-in nor a back-end. Returning true reports the call as placed.
    window.setCallFunction([&](const QString &number) {
        placed.append(number);
        return true;
    });
    // Made without a parent: once placed in the panel's stacked widget they belong to it and are
    // deleted with it.
    auto *contacts = new FakeView;
    auto *calls = new FakeView;
    contacts->selected = QStringLiteral("+351210000001");
    calls->selected = QStringLiteral("+351210000002");
    LoggedInWidget::ContactsView contactsView;
    contactsView.widget = contacts;
    // The panel is given functions rather than a view class, so any widget will do; the lambdas
    // capture the pointer, which lives as long as the stack holds it.
    contactsView.selectedPhoneNumber = [contacts](CLContact *c) { return contacts->selectedNumber(c); };
    contactsView.setSearchText = [contacts](const QString &text) { contacts->searchText = text; };
    contactsView.resetSearch = [contacts] { ++contacts->resets; };
    contactsView.setContextMenuHook
        = [contacts](const LoggedInWidget::ContextMenuHook &hook) { contacts->hook = hook; };
    panel.setContactsView(contactsView);
    LoggedInWidget::CallsView callsView;
    callsView.widget = calls;
    callsView.selectedPhoneNumber = [calls](CLContact *c) { return calls->selectedNumber(c); };
    callsView.requiresUserAttention = [] { return false; };
    panel.setCallsView(callsView);
    EXPECT_EQ(panel.contentArea()->widget(0), contacts);
    EXPECT_EQ(panel.contentArea()->widget(1), calls);
    EXPECT_TRUE(bool(contacts->hook));

    emit contacts->makeCallTriggered();
    EXPECT_EQ(placed, QStringList {"+351210000001"});
    EXPECT_EQ(contacts->resets, 1);

    // The page change is waited for, as it need not be finished when nextTab() returns. With two
    // pages the second call below wraps round to the first.
    panel.nextTab();
    ASSERT_TRUE(waitUntil([&] { return panel.contentArea()->currentIndex() == 1; }));
    EXPECT_EQ(panel.tabGroup()->checkedId(), 1);
    emit calls->makeCallTriggered();
    EXPECT_EQ(placed.value(1), QStringLiteral("+351210000002"));
    panel.nextTab();
    ASSERT_TRUE(waitUntil([&] { return panel.contentArea()->currentIndex() == 0; }));

    // A searched hand-over while the calls show: the tab bar follows to the contacts.
    panel.nextTab();
    ASSERT_TRUE(waitUntil([&] { return panel.contentArea()->currentIndex() == 1; }));
    window.lyncSearchAndCall(QStringLiteral("sip:ana@example.com"));
    EXPECT_EQ(contacts->searchText, QStringLiteral("sip:ana@example.com"));
    // No wait here: the hand-over has to show the contacts at once, and the checked tab must agree
    // with the page.
    EXPECT_EQ(panel.contentArea()->currentIndex(), 0);
    EXPECT_EQ(panel.tabGroup()->checkedId(), 0);

    emit calls->userAttentionRequiredChanged(true);
    EXPECT_TRUE(panel.tabGroup()->button(1)->property("requiresUserAttention").toBool());
    emit calls->userAttentionRequiredChanged(false);
    EXPECT_FALSE(panel.tabGroup()->button(1)->property("requiresUserAttention").toBool());

    // A dialled number goes through the call scheme to the back-end.
    SignedIn user(window);
    ASSERT_TRUE(user.ok());
    // Taken before dialling, so that the wait looks for an added row and does not depend on what
    // the shared model already holds.
    const int before = callsModel()->rowCount();
    // The empty number is sent first; the last row must still be the number dialled after it.
    emit calls->phoneNumberDialed(QString());
    emit calls->phoneNumberDialed(QStringLiteral("+351210000003"));
    ASSERT_TRUE(waitUntil([&] { return callsModel()->rowCount() > before; }));
    const QModelIndex call = callsModel()->index(callsModel()->rowCount() - 1, 0);
    EXPECT_EQ(call.data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("+351210000003"));
    // Ends the call, so that it is not still in progress when the user is signed out.
    EXPECT_TRUE(callsModel()->terminate(call));
}

// The error-log button counts unread entries in its tooltip; the log window
// opens once, and closing it marks every entry read.
TEST(LoggedInWidgetTest, TheErrorLogButtonAndWindow)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    LoggedInWidget &panel = *window.loggedInWidget();
    panel.onErrorLogUpdated(QString(), 0);
    EXPECT_EQ(panel.errorLogButton()->toolTip(), QStringLiteral("Error log (no new messages)"));
    // The text argument differs from the empty one above only to show that the tooltip takes the
    // count and nothing of the text.
    panel.onErrorLogUpdated(QStringLiteral("ignored"), 3);
    EXPECT_EQ(panel.errorLogButton()->toolTip(), QStringLiteral("Error log (3 new messages)"));
    EXPECT_EQ(panel.errorLogButton()->property("newMessagesCount").toInt(), 3);

    SignedIn user(window);
    ASSERT_TRUE(user.ok());
    application().communicator()->GetErrorLogManager()->AddEntry(46, 480, CLString(u"test"));
    ASSERT_TRUE(waitUntil([&] { return panel.errorLogButton()->property("newMessagesCount").toInt() > 0; }));

    panel.errorLogButton()->click();
    QTableView *log = panel.errorLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->objectName(), QStringLiteral("errorLogTable"));
    EXPECT_GT(log->model()->rowCount(), 0);
    // Asking for the log again while it is minimised must bring back the same window, not open a
    // second one or leave it in the task bar.
    log->showMinimized();
    panel.showErrorLog();
    EXPECT_EQ(panel.errorLogWindow(), log);
    EXPECT_FALSE(log->isMinimized());

    // Escape closes it.
    log->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(log));
    QTest::keyClick(log, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        // An object given to deleteLater() goes only when its DeferredDelete event is delivered,
        // which processing events outside an event loop does not do. Sending those events in each
        // round lets the window really disappear, so that errorLogWindow() can become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel.errorLogWindow() == nullptr && panel.errorLogButton()->property("newMessagesCount").toInt() == 0;
    }));
    EXPECT_EQ(panel.errorLogButton()->toolTip(), QStringLiteral("Error log (no new messages)"));
}

// The log window opens at its own size with its rows under the header, at every font size.
TEST(LoggedInWidgetTest, TheErrorLogWindowShowsFiveRowsAtEveryFontSize)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    LumadeskWindow window;
    LoggedInWidget &panel = *window.loggedInWidget();
    SignedIn user(window);
    ASSERT_TRUE(user.ok());
    // More entries than the five rows asked for, so that a pass depends on the window's height and
    // not on a short log.
    for (int i = 0; i < 8; ++i)
        application().communicator()->GetErrorLogManager()->AddEntry(46, 480 + i, CLString(u"test"));
    ASSERT_TRUE(waitUntil([&] { return application().errorLogController()->errorLogModel()->rowCount() >= 8; }));
    for (auto size : {OrbilineApplication::FONT_SIZE_100, OrbilineApplication::FONT_SIZE_110,
             OrbilineApplication::FONT_SIZE_125, OrbilineApplication::FONT_SIZE_150}) {
        SCOPED_TRACE(int(size));
        ASSERT_TRUE(application().setFontSize(size));
        panel.showErrorLog();
        QTableView *log = panel.errorLogWindow();
        ASSERT_NE(log, nullptr);
        // Lets the layout and the new font take effect before rows are measured.
        QCoreApplication::processEvents();
        EXPECT_GE(wholeRowsShown(log), 5)
            << "window " << log->height() << " px, header " << log->horizontalHeader()->height() << " px";
        // Deleted rather than closed, so that the next round opens a new window that takes its
        // size from the next font; a window left open would only be raised at its old size.
        delete log;
    }
    // The font size belongs to the shared application and would carry over into later tests.
    application().setFontSize(OrbilineApplication::FONT_SIZE_DEFAULT);
}

// A pop-up opens below its button and towards the screen's middle: left-aligned
// under a button in the top-left quarter, right-aligned above one in the
// bottom-right quarter.
TEST(LoggedInWidgetTest, APopupOpensBesideItsButtonTowardsTheScreensMiddle)
{
    // Called for its effect alone: asking for the primary screen below needs an application object
    // to exist.
    application();
    struct SizedPopup : QWidget
    {
        SizedPopup()
            : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
        { }
        // A fixed size of 100 by 80 lets the expected offsets be worked out by hand; without a
        // frame, pos() is also the corner of the visible area.
        QSize sizeHint() const override { return QSize(100, 80); }
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize button(40, 20);
    // The offset from the button's global top-left corner.
    const struct
    {
        // For a 40 by 20 button at the top left the pop-up starts at y 19, over the button's last
        // row. At the bottom right x is 40 - 100 = -60, so both right edges fall on column 39, and
        // y is 20 - 1 - 20 - 80 = -81, so the pop-up ends at row -2, just above the button.
        const char *name;
        QPoint buttonAt;
        QPoint offset;
    } cases[] = {
        {"top left", screen.topLeft() + QPoint(10, 10), QPoint(0, button.height() - 1)},
        {"bottom right", screen.bottomRight() - QPoint(60, 40),
            QPoint(button.width() - 100, button.height() - 1 - button.height() - 80)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host(nullptr, Qt::FramelessWindowHint);
        host.setGeometry(QRect(c.buttonAt, button));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        SizedPopup popup;
        LoggedInWidget::showPopupBesideButton(&host, &popup);
        EXPECT_TRUE(popup.isVisible());
        // Measured from where the host really is, not from where it was asked to be, as a window
        // manager may move it.
        EXPECT_EQ(popup.pos(), host.mapToGlobal(QPoint()) + c.offset);
    }
}

// Texts with a count come from the catalogues like the others, in each form.
TEST(LoggedInWidgetTest, CountedTextsAreTranslated)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    ASSERT_TRUE(application().setLanguage(QStringLiteral("pt_PT")));
    LoggedInWidget panel;
    // One and three select the singular and the plural form: "mensagem nova" against "mensagens
    // novas".
    const std::pair<int, QString> counts[] = {
        {1, QStringLiteral("Registo de erros (1 mensagem nova)")},
        {3, QStringLiteral("Registo de erros (3 mensagens novas)")},
    };
    for (const auto &count : counts) {
        panel.onErrorLogUpdated(QString(), count.first);
        EXPECT_EQ(panel.errorLogButton()->toolTip(), count.second);
    }
    EXPECT_EQ(panel.tabGroup()->button(LoggedInWidget::TabCalls)->text(), QStringLiteral("Chamadas"));
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
    // Qt tells widgets of a new language through events, so these have to run before an existing
    // panel shows the English text.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.tabGroup()->button(LoggedInWidget::TabCalls)->text(), QStringLiteral("Calls"));
}

// The forwarding menu's title shows whole in the longest language.
TEST(LoggedInWidgetTest, TheForwardingMenuTitleIsNotCut)
{
    chooseOperator(OperatorManager::OPCO_KS_PT);
    ASSERT_TRUE(application().setLanguage(QStringLiteral("pt_PT")));
    LumadeskWindow window;
    LoggedInWidget &panel = *window.loggedInWidget();
    SignedIn user(window);
    ASSERT_TRUE(user.ok());
    QMenu *menu = panel.cfwMenu();
    ASSERT_TRUE(menu);
    // The title is the first action, a separator that carries text, so it is measured as a menu
    // entry and not as a window title.
    QAction *title = menu->actions().value(0);
    ASSERT_TRUE(title && title->isSeparator());
    EXPECT_EQ(title->text().trimmed(), QStringLiteral("Reencaminhamento de chamadas"));
    // The menu is shown first because its entries get their final geometry only when it is laid
    // out. The width is then compared with the untrimmed text, padding included.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_GE(menu->actionGeometry(title).width(), menu->fontMetrics().horizontalAdvance(title->text()));
    menu->hide();
    ASSERT_TRUE(application().setLanguage(QStringLiteral("en_GB")));
}

#include "LoggedInWidgetTest.moc"
