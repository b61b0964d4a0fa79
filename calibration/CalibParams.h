#pragma once

// The real values of the calibration references and the Input Card's inductor resistance.
struct CalibParams {
    double voltsA = 3.0;
    double voltsB = 9.0;
    double milliAmpsA = 1.0;
    double milliAmpsB = 9.0;
    double lowerOhmsA = 100.0;
    double lowerOhmsB = 1000.0;
    double upperOhmsA = 3000.0;
    double upperOhmsB = 30000.0;
    double inductorResistance = 4.6;
};
