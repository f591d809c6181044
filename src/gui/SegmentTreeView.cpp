#include "gui/SegmentTreeView.h"

#include "gui/AppSession.h"
#include "gui/SegmentTreeModel.h"
#include "gui/TimeDialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace gui {

namespace {

// The languages offered for a stream: two-letter codes with their names.
QList<QPair<QString, QString>> languageList() {
  QList<QPair<QString, QString>> list;
  QStringList seen;
  for (int l = int(QLocale::Afrikaans); l <= int(QLocale::LastLanguage); ++l) {
    const QLocale locale(static_cast<QLocale::Language>(l));
    const QString code = locale.name().section(u'_', 0, 0);
    if (code.size() != 2 || seen.contains(code))
      continue;
    seen << code;
    list.append({code, QLocale::languageToString(locale.language())});
  }
  std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  return list;
}

} // namespace

QWidget *SegmentTreeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const {
  const auto *model = qobject_cast<const SegmentTreeModel *>(index.model());
  const SegmentTreeModel::Node n = model ? model->nodeOf(index) : SegmentTreeModel::Node{};
  if (n.kind == SegmentTreeModel::Kind::AudioStream) {
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("LanguageEditor"));
    for (const auto &[code, name] : languageList())
      box->addItem(QStringLiteral("%1 (%2)").arg(name, code), code);
    return box;
  }
  if (n.kind == SegmentTreeModel::Kind::Chapter) {
    // "Chapter duration": minutes and seconds, at least 15 seconds.
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ChapterEditor"));
    edit->setToolTip(m_session.ts("Chapter duration"));
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*:?\\d*")), edit));
    return edit;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void SegmentTreeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto *box = qobject_cast<QComboBox *>(editor)) {
    const int at = box->findData(value.toString());
    box->setCurrentIndex(std::max(0, at));
    return;
  }
  if (editor->objectName() == QLatin1String("ChapterEditor")) {
    static_cast<QLineEdit *>(editor)->setText(chapterTimeText(std::max<qint64>(15, value.toLongLong())));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void SegmentTreeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const {
  if (auto *box = qobject_cast<QComboBox *>(editor)) {
    model->setData(index, box->currentData());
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
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setMinimumSize(140, 140);
  setUniformRowHeights(true);
  setIconSize(QSize(SegmentTreeModel::kThumbnailWidth, SegmentTreeModel::kThumbnailHeight));
}

QModelIndex SegmentTreeView::firstSelected() const {
  const QModelIndexList all = selectedInOrder();
  return all.isEmpty() ? currentIndex() : all.first();
}

QModelIndexList SegmentTreeView::selectedInOrder() const {
  QModelIndexList list = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
  // Tree order: by the chain of rows from the top.
  auto path = [](QModelIndex i) {
    QList<int> rows;
    for (; i.isValid(); i = i.parent())
      rows.prepend(i.row());
    return rows;
  };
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
  if (at.isValid() && !selectionModel()->isSelected(at))
    setCurrentIndex(at);
  emit popupRequested(at, event->globalPos());
}

void SegmentTreeView::dragEnterEvent(QDragEnterEvent *event) {
  // Files from outside are accepted anywhere in the tree, empty space included.
  if (event->mimeData()->hasUrls() && !m_model.building()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  QTreeView::dragEnterEvent(event);
}

void SegmentTreeView::dragMoveEvent(QDragMoveEvent *event) {
  QTreeView::dragMoveEvent(event);
  if (event->mimeData()->hasUrls() && !m_model.building()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

} // namespace gui
