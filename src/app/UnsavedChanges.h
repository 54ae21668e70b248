#pragma once

#include <functional>

// A window that holds edits not saved yet. Quitting the application asks each such window first.
class UnsavedChanges {
public:
    virtual ~UnsavedChanges() = default;
    virtual bool hasUnsavedChanges() const = 0;
    // Asks whether to drop the changes. Runs `discarded` once they are dropped and the window is closed; does
    // nothing more when the user keeps editing.
    virtual void askToDiscard(std::function<void()> discarded) = 0;
};
