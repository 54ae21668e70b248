#pragma once

#include "vault/VaultContent.h"

// What a lock leaves of the decrypted vault: the characters of every string of the content that no other copy
// shares are overwritten in place (they keep their length, as zero characters). A shared string is left alone:
// its other holder (work still running on the old content, say) reads it unchanged, and the application's
// allocator wipes it when the last holder frees it (FreedMemory). The views let go of theirs before the lock
// gets here (AppModel::aboutToLock).
namespace ContentWipe {

void overwrite(QString& text);
void overwrite(VaultContent& content);

} // namespace ContentWipe
