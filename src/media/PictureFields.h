#pragma once

// How the pictures of a source carry their two fields. Many containers (AVI above all) do
// not say whether their video is interlaced, or say it wrongly, so the decoded pictures of
// the source's start are asked as well: their decoder knows from the coded stream.

#include "media/AvHandles.h"

class TAv_input_file;

struct TPictureFields {
  int pictures = 0;   // decoded pictures looked at
  int interlaced = 0; // of them, pictures made of two fields
  int topFirst = 0;   // of the interlaced ones, pictures whose top field comes first
  AVFieldOrder containerOrder = AV_FIELD_UNKNOWN;

  // Most decoded pictures are interlaced, or the container says so.
  bool Interlaced() const;
  // The field order of the interlaced pictures (the majority), else the container's; top
  // field first when neither tells.
  bool TopFieldFirst() const;
};

// Decodes the first pictures (at most maxPictures) of the source's video stream through a
// short-lived input of its own, so that the source's own reading is not disturbed. A source
// without a decodable video stream gives no pictures and the container's order.
TPictureFields ScanPictureFields(const TAv_input_file &file, int maxPictures = 12);
