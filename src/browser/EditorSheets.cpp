/*
 * Supplies the factories through which sheets are opened without the caller knowing the dialog
 * classes. Each one creates a new dialog with the model and parent passed at the call; the lambdas
 * capture nothing, so no state is shared between dialogs.
 */
#include "browser/EditorSheets.h"

#include "browser/CategoryDeletionView.h"
#include "browser/CategoryManagerView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/ItemEditor.h"
#include "browser/TypeDeletionView.h"
#include "browser/TypeManagerView.h"

namespace EditorSheets {

VaultSheets all()
{
    VaultSheets sheets;
    sheets.itemEditor = [](AppModel& model, const VaultItem& item, QWidget* parent) -> QDialog* {
        return new ItemEditor(model, item, parent);
    };
    sheets.typeManager = [](AppModel& model, QWidget* parent) -> QDialog* {
        return new TypeManagerView(model, parent);
    };
    sheets.categoryManager = [](AppModel& model, QWidget* parent) -> QDialog* {
        return new CategoryManagerView(model, parent);
    };
    // The name and deletion factories unpack their request, so the dialogs receive a plain value
    // instead of the request type.
    sheets.categoryName = [](AppModel& model, const CategoryNameRequest& request, QWidget* parent) -> QDialog* {
        return new CategoryNameEditor(model, request.original, parent);
    };
    sheets.categoryDeletion = [](AppModel& model, const CategoryDeleteRequest& request, QWidget* parent) -> QDialog* {
        return new CategoryDeletionView(model, request.name, parent);
    };
    return sheets;
}

} // namespace EditorSheets
