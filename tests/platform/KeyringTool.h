#pragma once

#include <QString>

// Number of items of a service as the keyring itself reports them, through secret-tool.
int keyringItemCount(const QString& service);
