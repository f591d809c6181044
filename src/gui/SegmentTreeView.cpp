/*
 * Provides the tree's in-place editors and the view that hosts them. The delegate picks an editor
 * by node kind: a language combo box for audio streams, a minutes:seconds line for chapters, the
 * subtitle settings bar for subtitle files, and the base editor for anything else. setEditorData
 * fills the editor from the model's edit role or from the segment's external subtitle.
 * setModelData writes back only values it accepts. The view installs the delegate and enables
 * multi-selection, internal moves and drops of outside files. It returns selections sorted in tree
 * order and leaves building the pop-up menu to whoever handles popupRequested.
 */
#include "gui/SegmentTreeView.h"

#include "gui/AppSession.h"
#include "gui/LanguageList.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SubtitleSettingsBar.h"
#include "gui/TimeDialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace gui {

// The editor depends only on the kind of node that nodeOf reports for the index; a model that is
// not a SegmentTreeModel gives a default-constructed Node.
QWidget *SegmentTreeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const {
  const auto *model = qobject_cast<const SegmentTreeModel *>(index.model());
  const SegmentTreeModel::Node n = model ? model->nodeOf(index) : SegmentTreeModel::Node{};
  if (n.kind == SegmentTreeModel::Kind::AudioStream) {
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("LanguageEditor"));
    // Each entry shows "name (code)" but carries the bare code as its data, which setEditorData
    // searches and setModelData writes.
    for (const auto &[code, name] : streamLanguageList())
      box->addItem(QStringLiteral("%1 (%2)").arg(name, code), code);
    return box;
  }
  if (n.kind == SegmentTreeModel::Kind::Chapter) {
    // "Chapter duration": minutes and seconds, at least 15 seconds.
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ChapterEditor"));
    edit->setToolTip(m_session.ts("Chapter duration"));
    // The validator lets through only digits with at most one colon, such as "2:30", ":45" or "7";
    // parseChapterTime reads what remains.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*:?\\d*")), edit));
    return edit;
  }
  if (n.kind == SegmentTreeModel::Kind::SubtitleFile) {
    // The subtitle settings bar; "Save changes" writes its values and ends the edit.
    auto *bar = new SubtitleSettingsBar(m_session, parent);
    // Emitting commitData makes the view call setModelData, which finds saveRequested set;
    // closeEditor then ends the edit. The const_cast is needed because createEditor is const while
    // the signals are not.
    connect(bar, &SubtitleSettingsBar::saveClicked, this, [this, bar] {
      emit const_cast<SegmentTreeDelegate *>(this)->commitData(bar);
      emit const_cast<SegmentTreeDelegate *>(this)->closeEditor(bar);
    });
    return bar;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void SegmentTreeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto *box = qobject_cast<QComboBox *>(editor)) {
    // A code that is not in the list gives -1, so the first entry is shown instead.
    const int at = box->findData(value.toString());
    box->setCurrentIndex(std::max(0, at));
    return;
  }
  if (auto *bar = qobject_cast<SubtitleSettingsBar *>(editor)) {
    const auto *model = qobject_cast<const SegmentTreeModel *>(index.model());
    const SegmentTreeModel::Node n = model->nodeOf(index);
    // The node's child number indexes the segment's external subtitles; when it is out of range
    // the bar keeps its constructed values.
    if (TVideoSegmentstorage *s = model->segmentOf(index); s && n.child < s->External_Subts()->Count())
      bar->load(*s->External_Subts()->Items(n.child));
    return;
  }
  if (editor->objectName() == QLatin1String("ChapterEditor")) {
    // The shown time is at least 15 seconds, so a stored 5 appears as "00:15" and 135 appears as
    // "02:15".
    static_cast<QLineEdit *>(editor)->setText(chapterTimeText(std::max<qint64>(15, value.toLongLong())));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

bool SegmentTreeDelegate::eventFilter(QObject *object, QEvent *event) {
  // The settings bar opens menus and dialogs (colours, fonts): losing the focus to them does
  // not end its edit, nor does Enter in one of its boxes (a typed size); "Save changes",
  // Escape or another node does.
  if (qobject_cast<SubtitleSettingsBar *>(object)) {
    // Returning false here skips the base filter, which would otherwise commit and close the
    // editor when the focus leaves it.
    if (event->type() == QEvent::FocusOut)
      return false;
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      // The key is swallowed, so the base filter never commits and closes on Enter.
      if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

void SegmentTreeDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const {
  // The bar is anchored at the cell's top-left and grows to at least its size hint, so it may
  // cover the following rows and reach past the column.
  if (qobject_cast<SubtitleSettingsBar *>(editor)) {
    const QSize wanted = editor->sizeHint();
    QRect r = option.rect;
    r.setWidth(std::max(r.width(), wanted.width()));
    r.setHeight(std::max(r.height(), wanted.height()));
    editor->setGeometry(r);
    return;
  }
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void SegmentTreeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const {
  if (auto *box = qobject_cast<QComboBox *>(editor)) {
    // The stored value is the language code that the selected entry carries as its data.
    model->setData(index, box->currentData());
    return;
  }
  if (auto *bar = qobject_cast<SubtitleSettingsBar *>(editor)) {
    // Only "Save changes" writes; an edit that ends otherwise leaves the subtitle as it was.
    const SegmentTreeModel::Node n = static_cast<SegmentTreeModel *>(model)->nodeOf(index);
    TVideoSegmentstorage *s = static_cast<SegmentTreeModel *>(model)->segmentOf(index);
    if (bar->saveRequested() && s && n.child < s->External_Subts()->Count()) {
      bar->save(*s->External_Subts()->Items(n.child));
      // The subtitle object is already changed by save; setData with true only lets the model know
      // the node changed.
      model->setData(index, true);
    }
    return;
  }
  if (editor->objectName() == QLatin1String("ChapterEditor")) {
    // A time below the editor's minimum (15 seconds) is refused: the chapter stays.
    const qint64 seconds = parseChapterTime(static_cast<QLineEdit *>(editor)->text());
    if (seconds >= 15)
      model->setData(index, seconds);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

SegmentTreeView::SegmentTreeView(AppSession &session, SegmentTreeModel &model, QWidget *parent)
    : QTreeView(parent), m_model(model) {
  setObjectName(QStringLiteral("TVSegments"));
  setModel(&model);
  setItemDelegate(new SegmentTreeDelegate(session, this));
  header()->hide();
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Editing starts with the edit key or a click on a node that is already selected, never on a
  // double click.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // A drag inside the tree moves segments; drops of outside files are switched to copy in the drag
  // handlers below.
  setDefaultDropAction(Qt::MoveAction);
  setMinimumSize(140, 140);
  setUniformRowHeights(true);
  setIconSize(QSize(SegmentTreeModel::kThumbnailWidth, SegmentTreeModel::kThumbnailHeight));
}

QModelIndex SegmentTreeView::firstSelected() const {
  const QModelIndexList all = selectedInOrder();
  // When nothing is selected, the current index is returned, which may be invalid.
  return all.isEmpty() ? currentIndex() : all.first();
}

QModelIndexList SegmentTreeView::selectedInOrder() const {
  // selectedIndexes has no defined order, hence the sort by tree path.
  QModelIndexList list = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
  // Tree order: by the chain of rows from the top.
  auto path = [](QModelIndex i) {
    QList<int> rows;
    for (; i.isValid(); i = i.parent())
      rows.prepend(i.row());
    return rows;
  };
  // Paths compare row by row, and a prefix sorts first, so a parent precedes its children: [0] <
  // [0,2] < [1].
  std::sort(list.begin(), list.end(),
            [&](const QModelIndex &a, const QModelIndex &b) { return path(a) < path(b); });
  return list;
}

QModelIndexList SegmentTreeView::selectedTopLevel() const {
  QModelIndexList top;
  for (const QModelIndex &i : selectedInOrder())
    if (!i.parent().isValid())
      top << i;
  return top;
}

void SegmentTreeView::contextMenuEvent(QContextMenuEvent *event) {
  const QModelIndex at = indexAt(event->pos());
  // Right-clicking a node outside the selection makes it current, so the menu applies to that
  // node; a right-click inside the selection keeps the selection as it is.
  if (at.isValid() && !selectionModel()->isSelected(at))
    setCurrentIndex(at);
  // An invalid index means empty space; the receiver decides what that menu offers.
  emit popupRequested(at, event->globalPos());
}

void SegmentTreeView::dragEnterEvent(QDragEnterEvent *event) {
  // Files from outside are accepted anywhere in the tree, empty space included.
  if (event->mimeData()->hasUrls() && !m_model.building()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  // While the model is building, outside files are not accepted here and the base class judges the
  // drag.
  QTreeView::dragEnterEvent(event);
}

void SegmentTreeView::dragMoveEvent(QDragMoveEvent *event) {
  // The base class runs first, since it may ignore the drag over empty space or set its own
  // action; URL drags are then accepted as copies.
  QTreeView::dragMoveEvent(event);
  if (event->mimeData()->hasUrls() && !m_model.building()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

} // namespace gui
