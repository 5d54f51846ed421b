#include "name_list_model.h"

#include "tovrin_error.h"

#include <QSize>

namespace {
constexpr int ItemHeight = 13;
// An item shows at most this many characters of its name; the name itself stays whole.
constexpr qsizetype ItemTextLimit = 4095;
}

void NameListModel::setNames(const QStringList *names)
{
    beginResetModel();
    m_names = names;
    endResetModel();
}

QString NameListModel::name(int row) const
{
    if (row < 0 || row >= names().size())
        throw TovrinError::indexOutOfBounds(row);
    return names()[row];
}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names().size());
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= names().size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return names()[index.row()].left(ItemTextLimit);
    case Qt::SizeHintRole:
        return QSize(0, ItemHeight);
    default:
        return QVariant();
    }
}
