#pragma once

// The text stores of the messages the engine and the application shell log and show: every
// message passes through its store by its English wording, so that a language file can
// translate it; a text that is not in a store passes unchanged.

#include "base/LoggingObject.h"
#include "components/TextStorage.h"

// The engine's and the build sequence's stores, owned by the window or the command line.
struct TShellTexts {
  TShellTexts();
  TTextStorage TsEngine; // conversion engine, media input, multiplexer, disc authoring
  TTextStorage TsShell;  // build sequence, original-file copy, adding files, settings, burn sequence
  TTextStorage TsBurn;   // the check of the medium before a burn

  // A text of the shell store.
  QString Ts(const QString &english) const { return TsShell.Lookup(english); }
};

// A log hook that replaces each format by its translation in store before handing it on.
// The store must outlive the hook.
TLogEvent TranslatedLog(const TTextStorage &store, TLogEvent next);
