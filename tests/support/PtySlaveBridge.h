#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Puts a Modbus slave (a simulator) on the far end of a pseudo-terminal, so that the code under
// test talks to it through a real serial device path. Request frames are cut from the byte stream
// by the length their function code implies, so a request arriving in pieces is never handed on
// early; the slave's replies are written back down the line. From construction on, the slave's
// Send is called on the bridge's own thread: set it up before.
class PtySlaveBridge {
public:
    using Bytes = std::vector<unsigned char>;

    explicit PtySlaveBridge(std::shared_ptr<ICommsInterface> slave);
    PtySlaveBridge(const PtySlaveBridge&) = delete;
    PtySlaveBridge& operator=(const PtySlaveBridge&) = delete;
    ~PtySlaveBridge();

    // The device the code under test opens.
    std::string SlavePath() const;
    // The far end goes away: the port sees a hang-up.
    void CloseFarEnd();
    // A fresh pseudo-terminal in its place; its SlavePath() may differ.
    void ReopenFarEnd();

    // The length of the request frame that starts the buffer: 0 while too few bytes arrived to
    // know it. Unknown function codes fall back to the CRC: the buffer's length once it checks.
    static std::size_t RequestFrameLength(const Bytes& buffered);

private:
    class Line;

    std::shared_ptr<ICommsInterface> slave;
    boost::shared_ptr<Line> line;
    std::string path;
};
