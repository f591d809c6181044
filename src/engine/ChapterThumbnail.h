#pragma once

// Thumbnails of the scene-selection pages: a chapter's first picture as it is on the disc,
// decoded from the title's finished VOB files at the first sector of the chapter's cell.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

// The first key picture of the title set's VOB series (VTS_nn_1.VOB, VTS_nn_2.VOB, ... in
// `videoTs`) from sector `firstSector` of the series on, scaled to `width` x `height` (the
// caller gives the title's display shape: 4:3 or 16:9 in square pixels). A null image, and
// `error` saying why, when the files cannot be read there or hold no picture.
QImage ChapterThumbnail(const std::filesystem::path &videoTs, int titleSet, uint32_t firstSector, int width,
                        int height, std::string &error);
