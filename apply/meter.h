// The music level meter: nine cells of the status row, one per FM channel, mirrored at
// both ends of the row.
#pragma once

#include "apply/player/player.h"

extern PlayerStatusBlock MeterStatus;  // the player's status as the meter last copied it

void UpdateLevelMeter();
