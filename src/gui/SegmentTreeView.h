#pragma once

// The view of the segment tree: several nodes selectable, in-place editors by node (a line
// for names, a time for chapters, a language list for audio streams, the settings bar for a
// subtitle file), drag and drop of
// segments and of files from outside, and the pop-up menu asked for by node.

#include <QStyledItemDelegate>
#include <QTreeView>

namespace gui {

class AppSession;
class SegmentTreeModel;

// The in-place editors.
class SegmentTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  SegmentTreeDelegate(AppSession &session, QObject *parent)
      : QStyledItemDelegate(parent), m_session(session) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;

protected:
  bool eventFilter(QObject *object, QEvent *event) override;

private:
  AppSession &m_session;
};

class SegmentTreeView : public QTreeView {
  Q_OBJECT
public:
  SegmentTreeView(AppSession &session, SegmentTreeModel &model, QWidget *parent = nullptr);

  SegmentTreeModel &treeModel() { return m_model; }
  // The first selected node (the current one when none is selected).
  QModelIndex firstSelected() const;
  // Selected top-level nodes, in row order.
  QModelIndexList selectedTopLevel() const;
  // Selected nodes, in tree order.
  QModelIndexList selectedInOrder() const;

signals:
  // The pop-up menu for the node under the mouse (invalid: empty space), at a global position.
  void popupRequested(const QModelIndex &index, const QPoint &globalPos);

protected:
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;

private:
  SegmentTreeModel &m_model;
};

} // namespace gui
