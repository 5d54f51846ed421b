#pragma once

#include <QItemSelectionModel>

// The selection of a single-selection list that the user can move but never clear: Ctrl+click
// and Ctrl+Space on the selected item, which deselect it in a Qt view, leave it selected. Only
// the model, when it is refilled, clears the selection.
class KeptSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    void select(const QItemSelection &selection, SelectionFlags command) override;
};
