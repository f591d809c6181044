/*
 * Builds a Prompts whose four calls each open the matching modal QMessageBox, parented to the
 * window while it exists.
 */
#include "gui/Prompts.h"

#include <QMessageBox>
#include <QPointer>

namespace gui {

Prompts Prompts::boxes(QWidget *window) {
  // QPointer turns null if the window is destroyed, so a later box gets no parent and never a
  // dangling one.
  QPointer<QWidget> parent(window);
  Prompts p;
  p.askYesNo = [parent](const QString &caption, const QString &text) {
    // No is the default button; any answer other than Yes gives false.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  p.warning = [parent](const QString &caption, const QString &text) {
    QMessageBox::warning(parent, caption, text);
  };
  p.information = [parent](const QString &caption, const QString &text) {
    QMessageBox::information(parent, caption, text);
  };
  p.critical = [parent](const QString &caption, const QString &text) {
    QMessageBox::critical(parent, caption, text);
  };
  return p;
}

} // namespace gui
