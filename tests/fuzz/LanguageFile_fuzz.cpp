// libFuzzer target for language files (*.SPK). The bytes are the file: it is scanned (the
// header only, as the language list does) and read whole, and the texts it translates are
// applied to the program's message stores and formatted with arguments of every kind, as the
// log does with a translated message.

#include <QString>

#include <cstdlib>

#include "FuzzSupport.h"
#include "base/LoggingObject.h"
#include "components/LangPack.h"
#include "shell/ShellTexts.h"

namespace {

// Arguments of the kinds the program's messages take, in a few orders.
const TLogArgs &argumentSet(size_t i) {
  static const TLogArgs sets[] = {
      MakeLogArgs(std::string("clip.avi"), int64_t(-2147483648LL), 1e308, uint64_t(UINT64_MAX)),
      MakeLogArgs(int64_t(42), std::string("%s%n%d"), -0.0, std::string()),
      MakeLogArgs(1.0 / 3.0, uint64_t(7), std::string(600, 'x'), int64_t(INT64_MIN)),
  };
  return sets[i % std::size(sets)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto path = fuzz::workDir() / "LANG00000409.SPK";
  fuzz::writeFile(path, fuzz::asText(data, size));
  const QString name = QString::fromStdString(path.string());

  TLanguageRecord header;
  if (header.LoadFromFile(name, nullptr, true))
    (void)header.ListText();

  TLanguageRecord record;
  QString error;
  if (!record.LoadFromFile(name, &error))
    return 0;
  (void)record.ListText();
  for (const TLangEntry &e : record.Entries)
    if (record.Find(e.path) == nullptr)
      std::abort();

  // The stores are made once; applying a language starts from English every time. Only the
  // texts the file replaced depend on the input, and only they are formatted.
  static TShellTexts texts;
  size_t n = 0;
  for (TTextStorage *store : {&texts.TsEngine, &texts.TsShell, &texts.TsBurn}) {
    store->ApplyLanguage(&record);
    if (store->Items().size() != store->Source().size())
      std::abort();
    for (qsizetype i = 0; i < store->Items().size(); ++i)
      if (store->Items()[i] != store->Source()[i])
        (void)FormatLogText(store->Items()[i].toStdString(), argumentSet(n++));
  }
  return 0;
}
