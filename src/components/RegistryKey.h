#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Opens a configuration key given in registry form ("Software\Qiv\Vidorra\NetUpdate") in the
// settings store: the first name after "Software" is the organisation ("Qiv"), the second the
// application, the rest a group inside it. Reads look in the user's store, then in the
// machine-wide one; writes go to the user's store.
std::unique_ptr<QSettings> OpenRegistryKey(const QString &key);
