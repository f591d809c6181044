#pragma once

#include "components/LangPack.h"

#include <QString>
#include <QStringList>

// The translatable run-time messages of one window: the English texts, looked up by their
// English wording, and their translation from the current language file.
class TTextStorage {
public:
  // path: the storage's dotted component path in language files ("Frm_CheckMedia.TsBurn").
  TTextStorage(QString path, QStringList items);

  const QString &Path() const { return m_path; }
  // The current texts (English until a language is applied).
  const QStringList &Items() const { return m_items; }
  const QStringList &Source() const { return m_source; }

  // The text at the position of source among the English texts, or source itself when it is
  // not one of them.
  QString Lookup(const QString &source) const;

  // Applies a language file: back to English first, then a translated items record replaces
  // the lines one by one (lines beyond the count are ignored; missing ones stay English).
  // Null or an untranslated entry leaves English.
  void ApplyLanguage(const TLanguageRecord *language);

  // This storage as the template writer sees it.
  TTemplateComponent TemplateEntry() const;

private:
  QString m_path;
  QStringList m_source;
  QStringList m_items;
};
