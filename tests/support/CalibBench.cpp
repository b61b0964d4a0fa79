/*
 * Builds the bench's cards, paced lines and datalinks in member order, then a jig that feeds the
 * input card from the fake board in Board mode or from the output card otherwise.
 */
#include "tests/support/CalibBench.h"

CalibBench::CalibBench(Mode mode, const CalibJig::Settings& settings, unsigned short inputSerial,
                       unsigned short outputSerial)
    : inputCard(1, inputSerial),
      outputCard(2, outputSerial),
      inputLine(inputCard, CardBaudRate),
      outputLine(outputCard, CardBaudRate),
      inputModbus(&inputLine),
      outputModbus(&outputLine),
      jig(mode == Mode::Board ? std::make_unique<CalibJig>(board, inputCard, settings)
                              : std::make_unique<CalibJig>(outputCard, inputCard, settings))
{
}
