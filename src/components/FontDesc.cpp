#include "components/FontDesc.h"

// The font description is declared in its header; this unit carries its meta-object.
