#pragma once

#include "browser/VaultView.h"

// The item editor and the category and type sheets, as the vault window builds them.
namespace EditorSheets {
VaultSheets all();
} // namespace EditorSheets
