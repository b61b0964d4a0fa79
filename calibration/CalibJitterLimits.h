#pragma once

// The largest accepted spread of one point's raw readings, in counts.
struct CalibJitterLimits {
    unsigned voltageAndResistance = 1;
    unsigned current = 1;
};
