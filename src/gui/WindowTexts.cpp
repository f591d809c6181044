/*
 * Returns the window's English texts as a list whose order must match the window's text store.
 */
#include "gui/WindowTexts.h"

namespace gui {

QStringList windowTexts() {
  return {
      QStringLiteral("CODEC DLL failed to load - %s"),
      QStringLiteral("Critical: Engine failed to load (%s)- cannot continue"),
      QStringLiteral("Drag && drop video files to the list or click the add button"),
  };
}

} // namespace gui
