#pragma once

#include <QAccessibleInterface>
#include <QPointer>

class QAbstractItemView;

// One name of the name list as a screen reader sees it: a cell of a one-column table, made only
// when asked for and answering from the view and its model without looking at any other row.
class NameItemAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    NameItemAccessible(QAbstractItemView *view, int row);

    int row() const { return m_row; }

    bool isValid() const override;
    // None: the view's own object belongs to the list's interface, and Qt's register of
    // interfaces keeps one interface an object.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QModelIndex index() const;

    QPointer<QAbstractItemView> m_view;
    int m_row;
};
