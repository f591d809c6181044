/*
 * Translates windows at run time. The first time a window's named components are visited, their
 * English caption, hint and items are stored as dynamic properties. Each apply rebuilds the texts
 * from those English values, an optional text storage and the language record. File-local helpers
 * dispatch on the component's type for reading and writing each kind of text. LanguageSwitch
 * tracks what is current: a list index, English, or a record given directly. Every change ends in
 * languageChanged; switching within the list goes through TLangList, whose AfterLanguageSwitch
 * callback clears the direct record.
 */
#include "gui/LanguageSwitch.h"

#include "components/RegistryKey.h"
#include "components/TextStorage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

namespace {

// The English texts, kept on the component the first time a language is applied.
constexpr char kEnglishCaption[] = "vidorraEnglishCaption";
constexpr char kEnglishHint[] = "vidorraEnglishHint";
constexpr char kEnglishItems[] = "vidorraEnglishItems";
// A component carrying this property is left out of components(), so none of its texts are touched
// or listed.
constexpr char kCodeText[] = "vidorraCodeText";
// A list carrying this property keeps its lines as the code set them, while its caption and hint
// are still translated.
constexpr char kCodeItems[] = "vidorraCodeItems";
// The language chosen by hand when no file of the list is loaded: English.
constexpr uint32_t kEnglishId = 0x0409;

// The tab widget that shows `w` as one of its pages, or null.
QTabWidget *tabOf(QObject *o) {
  auto *w = qobject_cast<QWidget *>(o);
  if (!w || !w->parentWidget())
    return nullptr;
  // A page's parent is the tab widget's inner stack, so the tab widget sits two levels up. indexOf
  // confirms the widget is really one of its pages.
  auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget());
  return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

bool hasCaption(QObject *o, QWidget *window) {
  // The window is tested first, so its title is the caption even though it is also a widget.
  return o == window || qobject_cast<QAbstractButton *>(o) || qobject_cast<QLabel *>(o) ||
         qobject_cast<QGroupBox *>(o) || qobject_cast<QAction *>(o) || qobject_cast<QMenu *>(o) || tabOf(o);
}

QString caption(QObject *o, QWidget *window) {
  if (o == window)
    return window->windowTitle();
  if (auto *b = qobject_cast<QAbstractButton *>(o))
    return b->text();
  if (auto *l = qobject_cast<QLabel *>(o))
    return l->text();
  if (auto *g = qobject_cast<QGroupBox *>(o))
    return g->title();
  if (auto *a = qobject_cast<QAction *>(o))
    return a->text();
  if (auto *m = qobject_cast<QMenu *>(o))
    return m->title();
  if (QTabWidget *tabs = tabOf(o))
    return tabs->tabText(tabs->indexOf(static_cast<QWidget *>(o)));
  return {};
}

void setCaption(QObject *o, QWidget *window, const QString &text) {
  if (o == window)
    window->setWindowTitle(text);
  else if (auto *b = qobject_cast<QAbstractButton *>(o))
    b->setText(text);
  else if (auto *l = qobject_cast<QLabel *>(o))
    l->setText(text);
  else if (auto *g = qobject_cast<QGroupBox *>(o))
    g->setTitle(text);
  else if (auto *a = qobject_cast<QAction *>(o))
    a->setText(text);
  else if (auto *m = qobject_cast<QMenu *>(o))
    m->setTitle(text);
  else if (QTabWidget *tabs = tabOf(o))
    tabs->setTabText(tabs->indexOf(static_cast<QWidget *>(o)), text);
}

bool hasHint(QObject *o) {
  // Every widget has a tool tip, which also covers menus and the window itself.
  return o->isWidgetType() || qobject_cast<QAction *>(o);
}

QString hint(QObject *o) {
  if (auto *w = qobject_cast<QWidget *>(o))
    return w->toolTip();
  if (auto *a = qobject_cast<QAction *>(o))
    return a->toolTip() == a->text().remove(u'&') ? QString() : a->toolTip();
  return {};
}

void setHint(QObject *o, const QString &text) {
  if (auto *w = qobject_cast<QWidget *>(o))
    w->setToolTip(text);
  else if (auto *a = qobject_cast<QAction *>(o)) {
    a->setToolTip(text);
    // The status bar shows the same hint while the pointer rests on a menu item.
    if (!a->statusTip().isEmpty())
      a->setStatusTip(text);
  }
}

bool hasItems(QObject *o) {
  // Lists marked with MarkCodeItems are not treated as having items, so their lines are neither
  // stored nor replaced.
  return (qobject_cast<QComboBox *>(o) || qobject_cast<QListWidget *>(o)) &&
         !o->property(kCodeItems).toBool();
}

QStringList items(QObject *o) {
  QStringList lines;
  if (auto *c = qobject_cast<QComboBox *>(o))
    for (int i = 0; i < c->count(); ++i)
      lines << c->itemText(i);
  if (auto *l = qobject_cast<QListWidget *>(o))
    for (int i = 0; i < l->count(); ++i)
      lines << l->item(i)->text();
  return lines;
}

// Replaces the lines one by one; lines beyond the existing count are ignored. The selection
// stays where it was.
void setItems(QObject *o, const QStringList &lines) {
  if (auto *c = qobject_cast<QComboBox *>(o)) {
    const int current = c->currentIndex();
    for (int i = 0; i < c->count() && i < lines.size(); ++i)
      c->setItemText(i, lines[i]);
    c->setCurrentIndex(current);
  }
  if (auto *l = qobject_cast<QListWidget *>(o))
    for (int i = 0; i < l->count() && i < lines.size(); ++i)
      l->item(i)->setText(lines[i]);
}

// Components of another window (a dialog owned by this one) belong to that window; a pop-up
// menu belongs to the window of its button.
bool belongsTo(QObject *o, QWidget *window) {
  // The walk goes up from the component itself to the window. Any widget on the way that is a
  // window of its own (a menu excepted) means the component belongs to that other window.
  for (QObject *p = o; p && p != window; p = p->parent())
    if (auto *w = qobject_cast<QWidget *>(p); w && w->isWindow() && !qobject_cast<QMenu *>(w))
      return false;
  return true;
}

// Every translatable component of a window with its path, the window first.
QList<std::pair<QObject *, QString>> components(QWidget *window) {
  const QString form = window->objectName();
  QList<std::pair<QObject *, QString>> list;
  list.append({window, form});
  // findChildren searches recursively, so nested widgets and actions are included.
  for (QObject *o : window->findChildren<QObject *>()) {
    const QString name = o->objectName();
    // Unnamed objects, Qt's internal "qt_" children and code-text components are skipped.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || o->property(kCodeText).toBool())
      continue;
    if (!belongsTo(o, window))
      continue;
    list.append({o, form + u'.' + name});
  }
  return list;
}

// The English texts of a component, kept on it at the first visit.
void keepEnglish(QObject *o, QWidget *window) {
  // A valid caption property marks a component as already kept. Because SetEnglish sets it, the
  // wording the code declared is never overwritten by what the widget shows.
  if (o->property(kEnglishCaption).isValid())
    return;
  o->setProperty(kEnglishCaption, caption(o, window));
  o->setProperty(kEnglishHint, hint(o));
  o->setProperty(kEnglishItems, items(o));
}

} // namespace

namespace gui {

LanguageSwitch::LanguageSwitch(TLangList &list, QObject *parent) : QObject(parent), m_list(list) {
  // Assigning the callback replaces any one set before. It runs after the list loads a language:
  // it leaves English mode, drops a direct record and tells the listeners.
  m_list.AfterLanguageSwitch = [this](TLangList *) {
    m_english = false;
    m_record.reset();
    emit languageChanged();
  };
}

const TLanguageRecord *LanguageSwitch::Current() const {
  // A direct record wins over English mode, and English mode wins over the list's current
  // language.
  if (m_record)
    return &*m_record;
  return m_english ? nullptr : m_list.Current();
}

void LanguageSwitch::SelectLanguage(int index) {
  // Any index outside the list, -1 included, means English.
  if (index < 0 || index >= m_list.Languages().size()) {
    m_english = true;
    m_record.reset();
    // With autoload on, the English identifier is written under the list's object name, so the
    // next start loads English.
    if (m_list.Autoload())
      OpenRegistryKey(m_list.RegKey())->setValue(m_list.objectName(), qint64(kEnglishId));
    emit languageChanged();
    return;
  }
  // No signal is emitted here; the AfterLanguageSwitch callback emits it once the load is done.
  m_list.setLanguageIndex(index); // AfterLanguageSwitch tells the listeners once it loaded
}

void LanguageSwitch::UseRecord(std::optional<TLanguageRecord> record) {
  m_record = std::move(record);
  // An empty optional switches to English.
  m_english = !m_record;
  emit languageChanged();
}

void LanguageSwitch::Apply(TTextStorage &store) const {
  store.ApplyLanguage(Current());
}

void LanguageSwitch::ApplyRecord(QWidget *window, const TLanguageRecord *record, const QStringList &excluded,
                                 const TTextStorage *store) {
  for (const auto &[o, path] : components(window)) {
    if (excluded.contains(o->objectName(), Qt::CaseInsensitive) ||
        excluded.contains(path, Qt::CaseInsensitive))
      continue;
    // Keeping the English texts before reading them means the first apply records whatever the
    // window shows then as English.
    keepEnglish(o, window);
    // Every pass starts from the English texts, so applying one language after another never
    // translates text that was already translated.
    QString text = o->property(kEnglishCaption).toString();
    QString tip = o->property(kEnglishHint).toString();
    QStringList lines = o->property(kEnglishItems).toStringList();
    // The storage translates the English wording first; the component's own entry below then
    // overrides it when translated.
    if (store) {
      text = store->Lookup(text);
      tip = store->Lookup(tip);
    }
    if (const TLangEntry *e = record ? record->Find(path) : nullptr) {
      if (e->caption.Translated())
        text = e->caption.text;
      if (e->hint.Translated())
        tip = e->hint.text;
      if (e->items.Translated()) {
        const QStringList translated = e->items.Lines();
        // Only lines present in both lists are replaced. With 5 English lines and 3 translated,
        // the last 2 stay English.
        for (qsizetype i = 0; i < lines.size() && i < translated.size(); ++i)
          lines[i] = translated[i];
      }
    }
    if (hasCaption(o, window))
      setCaption(o, window, text);
    // The hint is written only when there is a tip to set or an existing one to clear, so widgets
    // without a tool tip are left untouched.
    if (hasHint(o) && (!tip.isEmpty() || !hint(o).isEmpty()))
      setHint(o, tip);
    if (hasItems(o))
      setItems(o, lines);
  }
}

QList<TTemplateComponent> LanguageSwitch::TemplateComponents(QWidget *window) {
  QList<TTemplateComponent> list;
  for (const auto &[o, path] : components(window)) {
    // Each listed component first has its English texts kept, so the template always shows English
    // even after a language was applied.
    keepEnglish(o, window);
    TTemplateComponent c;
    c.path = path;
    const QString text = o->property(kEnglishCaption).toString();
    const QString tip = o->property(kEnglishHint).toString();
    const QStringList lines = o->property(kEnglishItems).toStringList();
    // A text counts only when the component supports it and it is not blank, and a component with
    // nothing left is not listed.
    if (hasCaption(o, window) && !text.trimmed().isEmpty())
      c.caption = text;
    if (hasHint(o) && !tip.trimmed().isEmpty())
      c.hint = tip;
    if (hasItems(o) && !lines.isEmpty())
      c.items = lines;
    if (c.caption || c.hint || c.items)
      list.append(c);
  }
  return list;
}

void LanguageSwitch::MarkCodeText(QObject *widget) {
  widget->setProperty(kCodeText, true);
}

void LanguageSwitch::MarkCodeItems(QObject *widget) {
  widget->setProperty(kCodeItems, true);
}

void LanguageSwitch::SetEnglish(QObject *component, const QString &caption, const QString &hint) {
  // Caption and hint are overwritten on every call, while the items are captured only the first
  // time.
  component->setProperty(kEnglishCaption, caption);
  component->setProperty(kEnglishHint, hint);
  if (!component->property(kEnglishItems).isValid())
    component->setProperty(kEnglishItems, items(component));
}

} // namespace gui
