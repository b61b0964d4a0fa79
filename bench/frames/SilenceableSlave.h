#pragma once

#include "comms/serial/ICommsInterface.h"

#include <atomic>
#include <memory>
#include <vector>

// A simulated card that can be made to stop answering: while silent, requests never reach it,
// so the program sees its replies time out as with a card that has gone.
class SilenceableSlave : public ICommsInterface {
public:
    explicit SilenceableSlave(std::shared_ptr<ICommsInterface> card) : m_card(std::move(card)) {}

    void Send(const std::vector<unsigned char>& bytes) override
    {
        if (!m_silent)
            m_card->Send(bytes);
    }
    boost::signals2::connection ConnectRx(const slot_type& handler) override { return m_card->ConnectRx(handler); }

    void SetSilent(bool silent) { m_silent = silent; }

private:
    std::shared_ptr<ICommsInterface> m_card;
    std::atomic<bool> m_silent{false};
};
