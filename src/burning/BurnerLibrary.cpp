/*
 * Names medium-type codes and tells which recordable DVD kinds can hold an image of a given size.
 */
#include "burning/BurnerLibrary.h"

std::string MediaTypeName(int code) {
  switch (code) {
  case 1: return "HDD";
  case 2: return "Removable HDD";
  case 3: return "MO Erasable";
  case 4: return "Optical WORM";
  case 5: return "AS-MO";
  case 8: return "CD-ROM";
  case 9: return "CD-R";
  case 10: return "CD-RW";
  case 16: return "DVD-ROM";
  case 17: return "DVD-R";
  case 18: return "DVD-RAM";
  case 19: return "DVD-RW";
  case 20: return "DVD-RW Sequential";
  case 21: return "Dual Layer DVD-R Sequential";
  case 22: return "Dual Layer DVD-R Jump recording";
  case 26: return "DVD+RW";
  case 27: return "DVD+R";
  case 32: return "DD CD-ROM";
  case 33: return "DD CD-R";
  case 34: return "DD CD-RW";
  case 42: return "Dual Layer DVD+RW";
  case 43: return "Dual Layer DVD+R";
  case 64: return "BD-ROM";
  case 65: return "BD-R";
  case 66: return "BD-RE";
  case 128: return "HD-BURN CD-ROM";
  case 129: return "HD-BURN CD-R";
  case 130: return "HD-BURN CD-RW";
  // Any code not listed, including 0 for no medium, gives an empty name.
  default: return {};
  }
}

std::string SuitableMediaText(uint64_t bytes) {
  // Rounds up to whole 2048-byte sectors: 2049 bytes need 2 sectors, and a size exactly at a
  // capacity still fits.
  const uint64_t sectors = (bytes + 2048 - 1) / 2048;
  // Single-layer capacity is checked first; anything that fits it also fits dual-layer, so the
  // dual-layer kinds appear in both lists.
  if (sectors <= uint64_t(kDvdSingleLayerSectors))
    return "DVD-R, DVD+R, DVD-RW, DVD+RW, Dual Layer DVD-R Sequential, Dual Layer DVD+R";
  if (sectors <= uint64_t(kDvdDualLayerSectors))
    return "Dual Layer DVD-R Sequential, Dual Layer DVD+R";
  return {};
}
