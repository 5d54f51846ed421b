#include "name_list_model.h"

#include "master_list.h"
#include "tovrin_error.h"

#include <QSize>

namespace {
constexpr int ItemHeight = 13;
// An item shows at most this many characters of its name; the name itself stays whole.
constexpr qsizetype ItemTextLimit = 4095;
}

void NameListModel::setList(const MasterList *list)
{
    beginResetModel();
    m_list = list;
    endResetModel();
}

int NameListModel::count() const { return m_list ? int(m_list->size()) : 0; }

QString NameListModel::name(int row) const
{
    if (row < 0 || row >= count())
        throw TovrinError::indexOutOfBounds(row);
    return m_list->name(row);
}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_list->name(index.row()).left(ItemTextLimit);
    case Qt::SizeHintRole:
        return QSize(0, ItemHeight);
    default:
        return QVariant();
    }
}
