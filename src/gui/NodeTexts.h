#pragma once

// The texts, editor values and pictures of the segment tree's nodes, and the figures the
// information panel shares with them (aspect fraction, frame-rate target).

#include "gui/SegmentTreeModel.h"

#include <QIcon>
#include <QString>
#include <QVariant>

class TExternal_Subt;
class TVideoSegmentstorage;
class Tsegment_stream;

namespace gui {

class AppSession;

// The reduction of a ratio to a fraction whose terms are at most 100 (16:9 for 1.7778).
struct Fraction {
  int num = 0;
  int den = 1;
};
Fraction aspectFraction(double ratio);
// "Target: Pal 25 Fps, no pulldown required" and its siblings for an estimated frame rate.
QString frameRateTarget(const AppSession &session, double fps);
// The duration to use of a segment (its file groups one after the other), µs.
qint64 segmentDuration(const TVideoSegmentstorage &segment);

QString segmentText(const TVideoSegmentstorage &segment);
QString menuOptionText(const AppSession &session, int option);
QString groupText(const AppSession &session, const TVideoSegmentstorage &segment, int group);
QString audioStreamText(const Tsegment_stream &stream);
QString subtitleFileText(const TExternal_Subt &subtitle);
QString subtitleTrackText(const AppSession &session, const TExternal_Subt &subtitle, int track);
QString sourceDetailText(const AppSession &session, const TVideoSegmentstorage &segment, int line);
// The value an in-place editor starts with (text, language code, chapter start in seconds).
QVariant editValue(AppSession &session, const SegmentTreeModel::Node &node);
// The node's picture; while building, titles before the current one and the current one are
// marked.
QIcon nodeIcon(AppSession &session, const SegmentTreeModel::Node &node, bool building, int currentTitle);

} // namespace gui
