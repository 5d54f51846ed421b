#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The items of the name list. It is always refilled as a whole, in one reset, so a hundred
// thousand names cost one copy of an implicitly shared list. An item shows the first 4095
// characters of a longer name; name() gives it whole.
class NameListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setNames(const QStringList &names);
    const QStringList &names() const { return m_names; }

    // The text of the item at `row`; "List index out of bounds (<row>)" outside the list.
    QString name(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList m_names;
};
