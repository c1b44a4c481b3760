/*
 * A status carries the time it was set: construction and SetStatus both stamp now.
 */
#include "HistoryDestination.h"

HistoryDestination::HistoryDestination(const CLString &name, const CLString &number)
    : m_name(name)
    , m_number(number)
{
    m_statusTime.setCurrentTime();
}

void HistoryDestination::SetStatus(int status)
{
    m_status = status;
    m_statusTime.setCurrentTime();
}
