#pragma once

// What a burn writes: the disc folder, checked first (files present, every IFO with its BUP,
// IFO contents that agree with the files), then streamed as its ISO 9660 + UDF image.

#include "burning/BurnerLibrary.h"

// The opener the writing library calls when a write starts: the folder check's completion
// code (no files, IFO / BUP missing, invalid IFO) or the image's failure (the files cannot be
// read) with the reason, else the image.
TBurnImageOpener DiscFolderImageOpener();
