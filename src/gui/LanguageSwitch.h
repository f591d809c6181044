#pragma once

// The language of the windows, switched at run time. Every named widget of a window (and every
// named action) is a component of that window: its path is the window's object name, a dot and
// its own object name ("Frm_Options.Gen_FlipPreview"; the window itself is its name alone).
// A language file's entry of that path replaces the component's caption (a button's, label's
// or group's text, a tab's title, a window's title, an action's text), its hint (tool tip) and
// its items (a combo box's or list's lines). The English texts stay on the widget, so that the
// next language, or English again, starts from them.
//
// Windows listen to languageChanged() and call Apply() on themselves, then refill the texts
// they set in code from their text storages. A widget whose text the code sets (a status
// label) is marked with MarkCodeText() and left alone, a list filled by the code (the writers)
// with MarkCodeItems().
//
// A window whose captions the code sets from its text storage (the main window: its actions,
// menus and panels) declares their English wording with SetEnglish() and applies the language
// together with that storage: a component's own entry in the language file wins, otherwise
// its English wording is translated by the storage, so both kinds of entries of a language
// file reach the same text and neither undoes the other.

#include "components/LangPack.h"

#include <QObject>

#include <optional>

class QWidget;
class TTextStorage;

namespace gui {

class LanguageSwitch : public QObject {
  Q_OBJECT
public:
  explicit LanguageSwitch(TLangList &list, QObject *parent = nullptr);

  TLangList &List() { return m_list; }
  // The loaded language, or null while the program speaks English.
  const TLanguageRecord *Current() const;
  // Index of the current language in List().Languages(), -1 for English.
  int CurrentIndex() const { return m_english ? -1 : m_list.LanguageIndex(); }

  // Switches to language `index` of the list, or to English (-1); tells every listener.
  void SelectLanguage(int index);
  // Uses a language record directly (a file chosen by hand, tests); none is English.
  void UseRecord(std::optional<TLanguageRecord> record);

  // The current language applied to a window and its named children.
  void Apply(QWidget *window) const { ApplyRecord(window, Current(), m_list.ExcludedComps()); }
  // The same with the window's text storage translating the English wording of components
  // that have no entry of their own (the storage must already speak the current language).
  void Apply(QWidget *window, const TTextStorage &store) const {
    ApplyRecord(window, Current(), m_list.ExcludedComps(), &store);
  }
  // A text storage of a window brought to the current language.
  void Apply(TTextStorage &store) const;

  static void ApplyRecord(QWidget *window, const TLanguageRecord *record, const QStringList &excluded = {},
                          const TTextStorage *store = nullptr);
  // The window's components as the translator's template lists them (its English texts).
  static QList<TTemplateComponent> TemplateComponents(QWidget *window);
  // The widget's text is set by the program: no language file changes it.
  static void MarkCodeText(QObject *widget);
  // The lines of the list are set by the program (writers, speeds, language names); its
  // caption and hint are translated.
  static void MarkCodeItems(QObject *widget);
  // The English caption and hint of a component whose text the code sets (the next Apply
  // starts from them, whatever the component shows now).
  static void SetEnglish(QObject *component, const QString &caption, const QString &hint = QString());

signals:
  void languageChanged();

private:
  TLangList &m_list;
  bool m_english = true;
  std::optional<TLanguageRecord> m_record; // a record used directly
};

} // namespace gui
