#include "QtCommunicatorEventListener.h"

#include "CommunicatorEvent.h"
#include "EventDispatcher.h"

#include <QCoreApplication>
#include <QEvent>

#include <new>

namespace {

const int kEventType = QEvent::registerEventType();

// A core event on its way to the GUI thread; owns its copy until delivery.
class QtCommunicatorEvent : public QEvent
{
public:
    explicit QtCommunicatorEvent(CommunicatorEvent *carried)
        : QEvent(static_cast<QEvent::Type>(kEventType))
        , m_carried(carried)
    { }
    ~QtCommunicatorEvent() override { delete m_carried; }

    CommunicatorEvent *carried() const { return m_carried; }
    CommunicatorEvent *take()
    {
        CommunicatorEvent *carried = m_carried;
        m_carried = nullptr;
        return carried;
    }

private:
    CommunicatorEvent *m_carried;
};

} // namespace

QtCommunicatorEventListener::QtCommunicatorEventListener(EventDispatcher *dispatcher)
    : m_dispatcher(dispatcher)
{ }

QtCommunicatorEventListener::~QtCommunicatorEventListener() = default;

int QtCommunicatorEventListener::eventType()
{
    return kEventType;
}

void QtCommunicatorEventListener::OnEvent(const CommunicatorEvent &event)
{
    // The copy shares the value map; only its header is new.
    CommunicatorEvent *copy = new (std::nothrow) CommunicatorEvent(event);
    if (!copy)
        return;
    QCoreApplication::postEvent(this, new QtCommunicatorEvent(copy), Qt::NormalEventPriority);
}

bool QtCommunicatorEventListener::event(QEvent *event)
{
    if (event->type() != kEventType)
        return QObject::event(event);
    auto *qtEvent = static_cast<QtCommunicatorEvent *>(event);
    if (m_dispatcher && qtEvent->carried())
        m_dispatcher->Dispatch(*qtEvent->carried());
    delete qtEvent->take();
    return true;
}
