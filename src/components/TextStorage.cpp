/*
 * Keeps the English texts and a parallel, possibly translated list, indexed alike.
 */
#include "components/TextStorage.h"

TTextStorage::TTextStorage(QString path, QStringList items)
    : m_path(std::move(path)), m_source(items), m_items(std::move(items)) {
}

QString TTextStorage::Lookup(const QString &source) const {
  // With duplicate English texts, the first match decides.
  const qsizetype i = m_source.indexOf(source);
  if (i < 0 || i >= m_items.size())
    return source;
  return m_items[i];
}

void TTextStorage::ApplyLanguage(const TLanguageRecord *language) {
  // Reset first, so lines left from an earlier language never remain.
  m_items = m_source;
  const TLangEntry *e = language ? language->Find(m_path) : nullptr;
  if (!e || !e->items.Translated())
    return;
  const QStringList lines = e->items.Lines();
  for (qsizetype i = 0; i < lines.size() && i < m_items.size(); ++i)
    m_items[i] = lines[i];
}

TTemplateComponent TTextStorage::TemplateEntry() const {
  TTemplateComponent c;
  c.path = m_path;
  c.items = m_source;
  return c;
}
