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

QModelIndex NameListModel::index(int row, int column, const QModelIndex &parent) const
{
    // A flat list of one column: Qt's own index asks rowCount and columnCount for every index.
    return row >= 0 && row < count() && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                         : QModelIndex();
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

QModelIndexList NameListModel::match(
    const QModelIndex &start, int role, const QVariant &value, int hits, Qt::MatchFlags flags) const
{
    // A key typed into the list asks for the first item from the current one on, wrapping
    // round, that begins with what was typed. Qt reads one item after another: a keystroke
    // took 100 ms at a million names (12 ms at 100,000), more than a frame. A longer text than
    // an item shows is left to Qt.
    const bool typeAhead = role == Qt::DisplayRole && hits == 1
        && flags == Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap) && start.isValid()
        && start.model() == this && value.metaType() == QMetaType::fromType<QString>()
        && value.toString().size() <= ItemTextLimit;
    if (!typeAhead)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    qsizetype found = m_list->firstStartingWith(text, start.row(), count());
    if (found < 0)
        found = m_list->firstStartingWith(text, 0, start.row());
    if (found < 0)
        return {};
    return { index(int(found), 0) };
}
