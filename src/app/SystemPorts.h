#pragma once

#include "session/AppModel.h"

// The session's options for the running application: the desktop clipboard, fingerprint device unlock and
// the sync controller over the cloud store of this machine's account, on the default vault location.
AppModelOptions systemAppModelOptions();
