#pragma once

// The IFO side of the disc check: each IFO against its BUP, the sector addresses of the IFO
// files against the files' real positions and sizes, the cell, VOBU and time tables against
// the VOB sets they describe; and, for the reading of the VOBs, one plan per VOB set.

#include "burning/DiscCheck.h"
#include "burning/DiscCheckPlan.h"

#include <vector>

std::vector<TVobSetPlan> CheckIfoFiles(TDiscSource &disc, TDiscCheckReport &report);
