#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QAbstractItemView;
class NameItemAccessible;

// The name list as a screen reader sees it: a table of one column whose row count is the number
// of names. A screen reader says a list's size by asking every item its role, three round trips
// a name, minutes at a hundred thousand; a table's size is one question. The names' interfaces
// are made only for the rows asked about, and dropped when the list is refilled.
class NameListAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit NameListAccessible(QAbstractItemView *view);
    ~NameListAccessible() override;

    QAccessible::Role role() const override { return QAccessible::Table; }
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override { return 1; }
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    // The user can move the selection but never clear it.
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    QAbstractItemView *view() const;
    void forgetItems() const;

    // The interfaces made so far, by row; Qt's register owns them.
    mutable QHash<int, QAccessible::Id> m_items;
};
