#include "session/BiometricClient.h"

BiometricError::~BiometricError() = default;
