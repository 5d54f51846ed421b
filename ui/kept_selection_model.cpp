#include "kept_selection_model.h"

void KeptSelectionModel::select(const QItemSelection &selection, SelectionFlags command)
{
    // A view deselects only on the user's behalf; a reset of the model clears without these.
    if (command & (Deselect | Toggle))
        return;
    QItemSelectionModel::select(selection, command);
}
