#include "name_list_model.h"

#include "tovrin_error.h"

#include <QSize>

namespace {
constexpr int ItemHeight = 13;
// An item shows at most this many characters of its name; the name itself stays whole.
constexpr qsizetype ItemTextLimit = 4095;
}

void NameListModel::setNames(const QStringList &names)
{
    beginResetModel();
    m_names = names;
    endResetModel();
}

QString NameListModel::name(int row) const
{
    if (row < 0 || row >= m_names.size())
        throw TovrinError::indexOutOfBounds(row);
    return m_names[row];
}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_names[index.row()].left(ItemTextLimit);
    case Qt::SizeHintRole:
        return QSize(0, ItemHeight);
    default:
        return QVariant();
    }
}
