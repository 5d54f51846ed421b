#pragma once

#include <QAbstractItemView>

// The name list: one column of names of one height, scrolled a name at a time, as Qt's own list
// view shows them, keyed and clicked the same way. Qt's list view places every row anew each time
// its model is refilled, and Tovrin refills the list after every Save and deletion: that took
// 2 ms at a hundred thousand names and 50 ms at a million. Here a row's place is its number times
// the height of a name, so a refill costs the same at any size.
//
// The focus alone selects nothing and makes no name current, however it comes (a click, F6, the
// window becoming active again): the keyboard's own keys then start at the first name, so Down or
// Home selects it and a screen reader hears the list before any name.
class NameListView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit NameListView(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    int rowCount() const;
    // The height of a name, as last laid out; measured from the model until then.
    int rowHeight() const { return m_rowHeight > 0 ? m_rowHeight : measuredRowHeight(); }
    int measuredRowHeight() const;
    // The rows that fit whole in the viewport, at least one.
    int rowsInView() const;
    int topRow() const;
    int rowAtY(int y) const;
    QModelIndex indexOfRow(int row) const;

    int m_rowHeight = 0;
};
