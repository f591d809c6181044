#pragma once

// The questions and message boxes of the window, as replaceable calls: by default each shows
// the standard box with the application title; the GUI tests answer them instead.

#include <QString>

#include <functional>

class QWidget;

namespace gui {

struct Prompts {
  // Yes = true.
  std::function<bool(const QString &caption, const QString &text)> askYesNo;
  std::function<void(const QString &caption, const QString &text)> warning;
  std::function<void(const QString &caption, const QString &text)> information;
  std::function<void(const QString &caption, const QString &text)> critical;

  // The standard boxes, parented to `window`.
  static Prompts boxes(QWidget *window);
};

} // namespace gui
