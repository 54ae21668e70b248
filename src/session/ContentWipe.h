#pragma once

#include "vault/VaultContent.h"

// What a lock leaves of the decrypted vault: the characters of every string of the content that no other copy
// shares are overwritten in place (they keep their length, as zero characters). A shared string is left alone:
// its other holder still reads it, and it is overwritten when the last holder does this.
namespace ContentWipe {

void overwrite(QString& text);
void overwrite(VaultContent& content);

} // namespace ContentWipe
