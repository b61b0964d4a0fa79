#pragma once

// The pauses of the calibration sequences. The shipped program always uses these values; tests
// shorten them to keep their runtime down.
struct CalibTimings {
    unsigned firstRoutingPauseMs = 50; // after routing input 0 at the start of a reference
    unsigned settleAfterRoutingMs = 10; // after each input's routing
    unsigned sampleWindowMs = 50; // an averaged reading lasts at least this long
    unsigned outputSettleMs = 50; // after writing the output codes
    unsigned busyRetryPauseMs = 200; // between tries of a write the card answers busy
    // How long the watchdog put-back of a run ended by an error, a cancel or a close waits out a
    // busy card; the normal put-back after the store waits as long as the card stays busy.
    unsigned busyLimitMs = 10000;
};
