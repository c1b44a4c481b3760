/*
 * Leads the user through an update offer on three stacked pages: prompt, download and finish.
 * onUpdateAvailable fills the prompt, continueUpdate creates the downloader, and its progress and
 * outcome come back as events to the private listener, which moves the state on. The state decides
 * which events still count, what the finish page says and what its button does. The user's final
 * choice goes to the update manager, which is looked up each time it is needed. The state must be
 * set before calls that may report back at once, such as starting or cancelling the download.
 */
#include "AutoUpdateWidget.h"

#include "AutoUpdateManager.h"
#include "DownloadProgressEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LogTag.h"
#include "OrbilineApplication.h"
#include "UpdateDownloader.h"
#include "UpdateDownloaderEvent.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <climits>
#include <memory>

namespace {

const LogTag kTag(u"QB_GUI");

// The offered version comes from the network: shown escaped, shortened and
// isolated, so that it can neither add markup nor turn the sentence around.
QString shownVersion(const QString &version)
{
    // A version of 40 characters is cut to 31 plus the ellipsis, 32 in all. The cut comes before
    // the escaping, so that no escape sequence is split and the limit counts the characters the
    // user sees.
    constexpr int kMaxLength = 32;
    QString text = version.simplified();
    if (text.size() > kMaxLength)
        text = text.left(kMaxLength - 1) + QChar(0x2026);
    return QChar(0x2068) + text.toHtmlEscaped() + QChar(0x2069);
}

QPushButton *makeButton(const char *name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *makeLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// The pages, the state and the running download; follows the download's events.
class AutoUpdateWidgetImpl : public EventListener
{
    // Gives this class tr() without being a QObject. Its texts are looked up under its own name,
    // apart from those of AutoUpdateWidget, so moving a text between the two classes changes the
    // translation it finds.
    Q_DECLARE_TR_FUNCTIONS(AutoUpdateWidgetImpl)

public:
    explicit AutoUpdateWidgetImpl(AutoUpdateWidget *owner)
        : owner(owner)
    { }

    ~AutoUpdateWidgetImpl() override
    {
        // Set only by listen(), which is not called when there is no application.
        if (dispatcher) {
            dispatcher->Unsubscribe(this, DownloadProgressEvent::Type);
            dispatcher->Unsubscribe(this, UpdateDownloaderEvent::Type);
        }
    }

    void listen(EventDispatcher *events)
    {
        dispatcher = events;
        dispatcher->Subscribe(this, DownloadProgressEvent::Type);
        dispatcher->Subscribe(this, UpdateDownloaderEvent::Type);
    }

    void OnEvent(const CommunicatorEvent &event) override
    {
        if (event.GetType() == DownloadProgressEvent::Type) {
            // Progress that arrives after a cancel or a new offer no longer moves the bar.
            if (state == AutoUpdateWidget::StateDownloading)
                showProgress(DownloadProgressEvent(event));
        } else if (event.GetType() == UpdateDownloaderEvent::Type) {
            // A replaced or dropped downloader may still report: not this panel's download.
            const UpdateDownloaderEvent outcome(event);
            if (downloader && outcome.GetDownloaderId() == downloader->GetId())
                downloadEnded(outcome.IsSuccess());
        }
    }

    void showProgress(const DownloadProgressEvent &progress)
    {
        int64_t total = progress.GetTotal();
        // Both counts are divided alike, so the bar keeps its proportion: 1 GiB of 3 GiB
        // (1073741824 of 3221225472) becomes 1048576 of 3145728 after one round.
        int64_t received = progress.GetReceived();
        // The bar counts in ints.
        while (total > INT_MAX) {
            total /= 1024;
            received /= 1024;
        }
        // The maximum goes first, so that the value falls within the new range; QProgressBar
        // ignores one outside it, hence also the cap at the total. A total of 0 leaves the range
        // at 0 to 0, which shows a busy bar.
        progressBar->setMaximum(static_cast<int>(total));
        progressBar->setValue(static_cast<int>(std::min(received, total)));
    }

    void downloadEnded(bool success)
    {
        // Checked before the outcome: a download that completes just after the user cancelled it
        // must not offer the installer. The cancelled page is already up, so only its texts are
        // written again.
        if (state == AutoUpdateWidget::StateCancelled) {
            showCancelled();
        } else if (state != AutoUpdateWidget::StateDownloading) {
            return; // a download this panel no longer follows
        } else if (success) {
            finishHeading->setText(tr("Download complete"));
            finishText->setText(tr("A new version is ready to be installed"));
            finishButton->setText(tr("Launch installer"));
            setState(AutoUpdateWidget::StateComplete);
        } else {
            showFailed();
        }
    }

    // Sets only the texts; downloadCancelled sets the state and the page.
    void showCancelled()
    {
        finishHeading->setText(tr("Download cancelled"));
        if (mandatory) {
            finishText->setText(tr("A mandatory update was cancelled"));
            finishButton->setText(tr("Exit application"));
        } else {
            finishText->setText(tr("Click continue to resume sign in"));
            finishButton->setText(tr("Continue"));
        }
    }

    void showFailed()
    {
        finishHeading->setText(tr("Download failed"));
        finishText->setText(tr("ERROR"));
        finishButton->setText(tr("Continue"));
        setState(AutoUpdateWidget::StateFailed);
    }

    void setState(int value)
    {
        state = value;
        // One button serves the failed, cancelled and complete stages, and finishUpdate disables
        // it on a click, so each new stage has to enable it again.
        finishButton->setEnabled(true);
        // The low four bits are the page's index: 0x11 gives page 1, and 0x22, 0x32 and 0x42 all
        // give page 2, told apart by their high bits.
        pages->setCurrentIndex(value & 0xF);
    }

    // The sign-in the offer held ended: its download goes with it.
    void signInStopped()
    {
        // With no downloader, OnEvent drops any outcome still on its way. Only a running download
        // returns to the prompt; the other stages keep their page.
        downloader.reset();
        if (state == AutoUpdateWidget::StateDownloading)
            setState(AutoUpdateWidget::StatePrompt);
    }

    AutoUpdateManager *updates() const
    {
        // Null without an application, so callers check the result before they use it.
        OrbilineApplication *application = OrbilineApplication::instance();
        return application ? AutoUpdateManager::Of(application->communicator()) : nullptr;
    }

    AutoUpdateWidget *owner;
    EventDispatcher *dispatcher = nullptr;
    QStackedLayout *pages = nullptr;
    QLabel *promptHeading = nullptr;
    QLabel *promptText = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *postponeButton = nullptr;
    QLabel *downloadText = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *finishHeading = nullptr;
    QLabel *finishText = nullptr;
    QPushButton *finishButton = nullptr;
    int state = AutoUpdateWidget::StatePrompt;
    bool mandatory = false;
    QByteArray publicKey;
    std::unique_ptr<UpdateDownloader> downloader;
};

AutoUpdateWidget::AutoUpdateWidget(QWidget *parent)
    : TranslatableWidget(parent)
    , d(new AutoUpdateWidgetImpl(this))
{
    d->pages = new QStackedLayout(this);

    auto *prompt = new QWidget(this);
    prompt->setObjectName(QStringLiteral("updatePrompt"));
    d->promptHeading = makeLabel("headingText", prompt);
    d->promptHeading->setText(AutoUpdateWidgetImpl::tr("New version available"));
    d->promptText = makeLabel("normalText", prompt);
    d->promptText->setWordWrap(true);
    // Fixed rather than detected: the optional offer's sentence holds no tag, so detection could
    // take it for plain text and show the version's escapes literally.
    d->promptText->setTextFormat(Qt::RichText);
    d->promptText->setText(QStringLiteral("0.0.0"));
    d->downloadButton = makeButton("downloadUpdate", prompt);
    d->postponeButton = makeButton("postponeUpdate", prompt);
    auto *promptLayout = new QVBoxLayout(prompt);
    promptLayout->addWidget(d->promptHeading, 0);
    promptLayout->addWidget(d->promptText, 1, Qt::AlignTop);
    promptLayout->addWidget(d->downloadButton);
    promptLayout->addWidget(d->postponeButton);

    auto *download = new QWidget(this);
    download->setObjectName(QStringLiteral("updateDownload"));
    d->downloadText = makeLabel("normalText", download);
    d->progressBar = new QProgressBar(download);
    d->progressBar->setObjectName(QStringLiteral("downloadProgress"));
    d->progressBar->setTextVisible(false);
    // An empty range shows a busy bar until the first progress event brings a total.
    d->progressBar->setRange(0, 0);
    d->progressBar->setValue(0);
    d->cancelButton = makeButton("cancelDownload", download);
    auto *downloadLayout = new QVBoxLayout(download);
    downloadLayout->addWidget(d->downloadText, 1, Qt::AlignBottom);
    downloadLayout->addWidget(d->progressBar);
    downloadLayout->addStretch(1);
    downloadLayout->addWidget(d->cancelButton);

    auto *finish = new QWidget(this);
    finish->setObjectName(QStringLiteral("completeUpdate"));
    d->finishHeading = makeLabel("headingText", finish);
    d->finishText = makeLabel("normalText", finish);
    // Has the same object name as the download page's button, so a style rule for that name
    // reaches both, and a search by name must start from the page.
    d->finishButton = makeButton("cancelDownload", finish);
    auto *finishLayout = new QVBoxLayout(finish);
    finishLayout->addWidget(d->finishHeading);
    finishLayout->addWidget(d->finishText, 1, Qt::AlignTop);
    finishLayout->addWidget(d->finishButton);

    // The order of these three calls gives the page indexes 0, 1 and 2 that the State values carry
    // in their low four bits.
    d->pages->addWidget(prompt);
    d->pages->addWidget(download);
    d->pages->addWidget(finish);
    d->pages->setCurrentIndex(0);

    connect(d->cancelButton, &QPushButton::clicked, this, &AutoUpdateWidget::downloadCancelled);
    connect(d->downloadButton, &QPushButton::clicked, this, &AutoUpdateWidget::continueUpdate);
    connect(d->postponeButton, &QPushButton::clicked, this, &AutoUpdateWidget::postponeUpdate);
    connect(d->finishButton, &QPushButton::clicked, this, &AutoUpdateWidget::finishUpdate);

    if (OrbilineApplication *application = OrbilineApplication::instance()) {
        d->listen(application->communicator()->GetEventDispatcher());
        // Only the states that end a sign-in drop the download; the others leave it running.
        connect(application, &OrbilineApplication::communicatorStateChanged, this, [this](Communicator::State state) {
            if (state == Communicator::COMMUNICATOR_STOPPING || state == Communicator::COMMUNICATOR_STOPPED
                || state == Communicator::COMMUNICATOR_START_ABORT)
                d->signInStopped();
        });
    }
}

AutoUpdateWidget::~AutoUpdateWidget()
{
    // The listener unsubscribes in its destructor's body, before its downloader member is
    // destroyed, so nothing reported during that destruction reaches the panel.
    delete d;
}

int AutoUpdateWidget::state() const
{
    return d->state;
}

bool AutoUpdateWidget::isMandatory() const
{
    return d->mandatory;
}

void AutoUpdateWidget::setInstallerPublicKey(const QByteArray &publicKey)
{
    d->publicKey = publicKey;
}

QLabel *AutoUpdateWidget::promptText() const
{
    return d->promptText;
}

QPushButton *AutoUpdateWidget::downloadButton() const
{
    return d->downloadButton;
}

QPushButton *AutoUpdateWidget::postponeButton() const
{
    return d->postponeButton;
}

QProgressBar *AutoUpdateWidget::progressBar() const
{
    return d->progressBar;
}

QPushButton *AutoUpdateWidget::cancelButton() const
{
    return d->cancelButton;
}

QLabel *AutoUpdateWidget::finishHeading() const
{
    return d->finishHeading;
}

QPushButton *AutoUpdateWidget::finishButton() const
{
    return d->finishButton;
}

void AutoUpdateWidget::onUpdateAvailable(QString version, bool mandatory)
{
    d->mandatory = mandatory;
    d->promptHeading->setText(tr("New version available"));
    d->downloadButton->setText(tr("Download and Update"));
    if (mandatory) {
        d->promptText->setText(tr("A new version of the application (%1) is ready to download.<br/><br/>You must "
                                  "update now in order to continue using the application.")
                                   .arg(shownVersion(version)));
        d->postponeButton->setText(tr("Exit application"));
    } else {
        d->promptText->setText(
            tr("A new version of the application (%1) is ready to download.").arg(shownVersion(version)));
        d->postponeButton->setText(tr("Remind me later"));
    }
    // A download from an earlier offer is not dropped here: its outcome finds StatePrompt and is
    // ignored, and the next continueUpdate replaces the downloader.
    d->setState(StatePrompt);
}

void AutoUpdateWidget::continueUpdate()
{
    if (d->state != StatePrompt)
        return;
    OrbilineApplication *application = OrbilineApplication::instance();
    // Destroys the old downloader before the new one is built; the next line alone would have both
    // alive for a moment.
    d->downloader.reset();
    d->downloader.reset(new UpdateDownloader(application ? application->communicator() : nullptr));
    // An empty key is not handed over, so the downloader's own choice of key stands.
    if (!d->publicKey.isEmpty())
        d->downloader->SetPublicKey(d->publicKey);
    d->progressBar->setRange(0, 0);
    d->progressBar->setValue(0);
    // The state is set first: the download may report before the call returns.
    d->state = StateDownloading;
    if (d->downloader->StartDownloadUpdate()) {
        d->downloadText->setText(tr("Downloading..."));
        d->cancelButton->setText(tr("Cancel download"));
        // If the download already ended inside the call, the state has moved on, and showing the
        // download page now would hide the finish page.
        if (d->state == StateDownloading)
            d->setState(StateDownloading);
        return;
    }
    kTag.warning(u"AutoUpdateWidget::continueUpdate", u"The update's download could not be started");
    d->showFailed();
}

void AutoUpdateWidget::postponeUpdate()
{
    emit updateDismissed();
    AutoUpdateManager *updates = d->updates();
    if (!updates)
        return;
    // The same flag chose this button's label in onUpdateAvailable, so what the button says and
    // what it does stay in step.
    if (d->mandatory)
        updates->RejectUpdate();
    else
        updates->PostponeUpdate();
}

void AutoUpdateWidget::downloadCancelled()
{
    if (d->state != StateDownloading || !d->downloader)
        return;
    // The state changes before the cancel, which may report the download's end at once:
    // downloadEnded then finds StateCancelled and does not show it as a failure.
    d->setState(StateCancelled);
    d->showCancelled();
    d->downloader->CancelDownload();
}

void AutoUpdateWidget::finishUpdate()
{
    d->finishButton->setEnabled(false);
    AutoUpdateManager *updates = d->updates();
    // Starting the installer is part of this condition, and the order of the tests keeps it to
    // StateComplete with a downloader at hand. A cancelled mandatory update leaves without
    // starting anything; a cancelled optional one, or an installer that did not start, gives false
    // and goes on to PostponeUpdate.
    const bool leave = (d->state == StateCancelled && d->mandatory)
        || (d->state == StateComplete && d->downloader && d->downloader->LaunchInstaller());
    if (!updates)
        return;
    if (leave) {
        updates->RejectUpdate();
        return;
    }
    // The panel is dismissed only if the update manager accepted the postponement.
    if (updates->PostponeUpdate())
        emit updateDismissed();
}
