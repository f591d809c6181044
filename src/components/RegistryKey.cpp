/*
 * Maps a registry-style key onto QSettings organisation, application and group names.
 */
#include "components/RegistryKey.h"

#include <QRegularExpression>
#include <QStringList>

std::unique_ptr<QSettings> OpenRegistryKey(const QString &key) {
  QStringList parts = key.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
  if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
    parts.removeFirst();
  QString organisation = parts.isEmpty() ? QStringLiteral("Qiv") : parts.takeFirst();
  // One organisation folder whatever the spelling of the key.
  if (organisation.compare(QLatin1String("Qiv"), Qt::CaseInsensitive) == 0)
    organisation = QStringLiteral("Qiv");
  // Example: "Software\Qiv\Vidorra\NetUpdate" gives organisation Qiv, application Vidorra, group
  // NetUpdate; "Software\Foo" uses Foo for both.
  const QString application = parts.isEmpty() ? organisation : parts.takeFirst();
  auto s = std::make_unique<QSettings>(QSettings::UserScope, organisation, application);
  if (!parts.isEmpty())
    s->beginGroup(parts.join(QLatin1Char('/')));
  return s;
}
