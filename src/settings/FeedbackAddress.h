#pragma once

#include <QString>

namespace FeedbackAddress {
// The e-mail address for questions and suggestions, fixed when the application is built.
QString value();
} // namespace FeedbackAddress
