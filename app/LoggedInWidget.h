#pragma once

#include "CLContact.h"
#include "CLContactDetail.h"
#include "CallsForwardingSettings.h"
#include "ClipInfo.h"
#include "TranslatableWidget.h"

#include <QList>
#include <QModelIndex>

#include <functional>

class AddressBookModel;
class CallsOperations;
class LoggedInWidgetPrivate;
class QAction;
class QActionGroup;
class QButtonGroup;
class QMenu;
class QStackedWidget;
class QTableView;
class QToolButton;

// The panel of a signed-in user: two tabs, "Contacts" and "Calls", over the
// two working views, and a status bar with the telephony switches: the
// call-forwarding indicator and its menu, do-not-disturb, the caller-identity
// selector, the Skype for Business indicator and the error-log button with its
// window. It relays the views' call requests to the main window and places
// calls to numbers dialled in the calls view through the "qb-callto" scheme.
//
// The two views join through setContactsView and setCallsView (a placeholder
// page holds each place until then); the contact picker of "Other..." through
// setNumberSelectorFactory. Texts from the network (numbers, identities) are
// shown as plain text.
//
// Threads: GUI thread only. It reaches the core through the application object.
class LoggedInWidget : public TranslatableWidget
{
    Q_OBJECT

public:
    enum Tab {
        TabContacts = 0,
        TabCalls = 1,
    };

    // Lets a contact context menu gain entries for the number it is built for.
    using ContextMenuHook = std::function<bool(const QString &number, QMenu *menu)>;
    using SelectedNumber = std::function<CLContactDetail(CLContact *contact)>;

    // The Contacts view and what the panel asks of it. Signals the panel
    // connects when the widget has them: makeCallTriggered().
    struct ContactsView
    {
        QWidget *widget = nullptr;
        SelectedNumber selectedPhoneNumber;
        std::function<void(const QString &text)> setSearchText;
        std::function<void()> resetSearch;
        std::function<void(const ContextMenuHook &hook)> setContextMenuHook;
        std::function<void(AddressBookModel *model)> setAddressBookModel;
    };

    // The Calls view. Signals and slots the panel connects when the widget has
    // them: makeCallTriggered(), phoneNumberDialed(QString),
    // userAttentionRequiredChanged(bool), slot onMessageWaitingIndication(bool).
    struct CallsView
    {
        QWidget *widget = nullptr;
        SelectedNumber selectedPhoneNumber;
        std::function<bool()> requiresUserAttention;
    };

    // Makes the contact picker of "Other..." (parent: the panel) and gives it
    // its contacts model. The panel connects its
    // callTransferTriggered(QModelIndex, ...) and callTransferCanceled()
    // signals when it has them. Setting a factory drops the current picker.
    using NumberSelectorFactory = std::function<QWidget *(QWidget *parent)>;
    // The caller-line identities of the signed-in account; false without
    // account information.
    using ClipSource = std::function<bool(QList<ClipInfo> &clips)>;

    explicit LoggedInWidget(QWidget *parent = nullptr);
    ~LoggedInWidget() override;

    // The views take the place of the placeholders; the panel owns them.
    void setContactsView(const ContactsView &view);
    void setCallsView(const CallsView &view);
    void setNumberSelectorFactory(NumberSelectorFactory factory);
    // The login service's account by default.
    void setClipSource(ClipSource source);

    // At each sign-in: the caller-id button and menu, the forwarding menu, the
    // do-not-disturb button as the new session has it.
    void setupServiceMenus();
    // Shows the Contacts page (the tab stays as it is) searching for text.
    void showContactSearch(QString text);
    // The phone number selected in the current view, and its contact.
    CLContactDetail selectedPhoneNumber(CLContact *contact) const;
    void resetContactSearch();

    // The forwarding menu; built by buildCfwMenu.
    void buildCfwMenu();
    void fillCfwTypeMenu(
        int cfwType, QMenu *menu, QActionGroup *group, const QString &voicemailNumber, const QList<ClipInfo> &numbers);
    QString cfwTypeIndicatorText(int cfwType, const CallsForwardingSettings &settings, QActionGroup *group);
    bool addCfwContextMenu(const QString &number, QMenu *menu);
    static void showPopupBesideButton(QWidget *button, QWidget *popup);

    // For the window and tests: the parts of the panel.
    QButtonGroup *tabGroup() const;
    QStackedWidget *contentArea() const;
    QToolButton *dndButton() const;
    QToolButton *cfwIndicator() const;
    QToolButton *cliButton() const;
    QToolButton *skypeIndicator() const;
    QToolButton *errorLogButton() const;
    QTableView *errorLogWindow() const;
    QMenu *cfwMenu() const;
    QMenu *cliMenu() const;
    // The group of a forwarding type (1, 2 or 3); null before the menu is built.
    QActionGroup *cfwGroup(int cfwType) const;
    QWidget *numberSelector() const;

signals:
    void makeCallTriggered();

public slots:
    void callPhoneNumber(QString number);
    void onCallTabUserAttentionRequiredChanged(bool attentionRequired);
    void updateDndState(int state);
    void dndButtonClicked(bool checked);
    void cfwNumberSelected(QModelIndex idx);
    void cfwActionTriggered(QAction *action);
    void updateCfwIndicator();
    void nextTab();
    void onClipSelectionChanged(QAction *triggeredAction);
    void showErrorLog();
    void onErrorLogWindowDestroyed(QObject *obj);
    void onErrorLogWindowDestroyed();
    void onErrorLogUpdated(QString text, int nMessagesPending);

protected:
    void retranslate() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildClipMenu();
    void replacePage(int index, QWidget *widget);
    void ensureNumberSelector();
    void sendCfwSettings(int cfwType, const CallsForwardingSettings &settings);

    LoggedInWidgetPrivate *d;
};
