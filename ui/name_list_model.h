#pragma once

#include <QAbstractListModel>
#include <QString>

class MasterList;

// The items of the name list: the names of a master list, read where they lie, so that adding or
// removing one of a hundred thousand names copies none of them. It is always refilled as a whole,
// in one reset, after every change to that list and before any event is handled. An item shows
// the first 4095 characters of a longer name; name() gives it whole.
class NameListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // `list` stays the owner's, and must last until the next refill; none is no names.
    void setList(const MasterList *list);

    // The text of the item at `row`; "List index out of bounds (<row>)" outside the list.
    QString name(int row) const;

    QModelIndex index(
        int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // What Qt's own match finds; the search of the list's type-ahead looks on every core.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    int count() const;

    const MasterList *m_list = nullptr;
};
