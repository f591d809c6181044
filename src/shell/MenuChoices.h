#pragma once

// The project's menu description as the engine's menu choices, for a build and for its
// preview alike, so that the preview draws the page the build encodes.

#include "base/LoggingObject.h"
#include "engine/MenuSource.h"

class TMenuStorage;
class TTextStorage;
class TVidorraSettings;

// The menu choices of the description. The settings' default background picture when it
// is not there (no picture ships with the program) gives the gradient without a warning; any
// other background is handed on as it is (the menu pages warn when it cannot be read). A font
// family that is not installed but has a stand-in of the same measures (Arial: Liberation
// Sans) is replaced by it, which is logged; other missing families are left to the menu
// pages' fallback and its warning. The menu's own captions ("Scenes", "Back") are those of
// `texts` (the engine's text store) in the current language; without it, English.
TMenuSettings MenuSettingsOf(const TMenuStorage &menu, const TVidorraSettings &settings,
                             const TLoggingObject &log, const TTextStorage *texts = nullptr);
