/*
 * Keeps one process-wide flag and signals only when its value changes.
 */
#include "app/TrayStatus.h"

TrayStatus& TrayStatus::instance()
{
    static TrayStatus status;
    return status;
}

void TrayStatus::setShown(bool shown)
{
    if (m_shown == shown) return;
    m_shown = shown;
    emit shownChanged();
}
