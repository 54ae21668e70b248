/*
 * Returns the feedback address; a definition passed by the build replaces the default.
 */
#include "settings/FeedbackAddress.h"

#ifndef ORVESSA_FEEDBACK_ADDRESS
#define ORVESSA_FEEDBACK_ADDRESS "feedback@corvane.cn"
#endif

namespace FeedbackAddress {
QString value()
{
    return QStringLiteral(ORVESSA_FEEDBACK_ADDRESS);
}
} // namespace FeedbackAddress
