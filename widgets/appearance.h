// How the windows look on any desktop: the forms have fixed pixel sizes and
// name fonts that a Linux desktop may not have, so the program maps those
// families onto installed ones and draws point sizes at the forms' 96 dots
// per inch; combo boxes on the forms' white background get selection colours
// that keep the highlighted entry readable.
#pragma once

#include <QString>

// Before the application object exists: text is drawn at 96 dots per inch
// unless the operator chose another value (QT_FONT_DPI).
void useFormFontResolution();

// After the application object exists: the forms' families (and the default
// font) fall back on installed fonts that cover Latin, Korean, Chinese,
// Japanese and emoji.
void installFontFallbacks();

// A combo box with a white field and a white list whose highlighted entry
// reads as white on blue.
QString whiteComboStyleSheet();
