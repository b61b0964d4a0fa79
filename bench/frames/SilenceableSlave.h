#pragma once

#include "comms/serial/ICommsInterface.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A simulated card that can be made to stop answering: while silent, requests never reach it,
// so the program sees its replies time out as with a card that has gone. A hook, when given, is
// called on the line's thread with the first request the card answers after a silence.
class SilenceableSlave : public ICommsInterface {
public:
    explicit SilenceableSlave(std::shared_ptr<ICommsInterface> card) : m_card(std::move(card)) {}

    void Send(const std::vector<unsigned char>& bytes) override
    {
        if (m_silent)
            return;
        if (m_wasSilent.exchange(false) && m_answersAgain)
            m_answersAgain();
        m_card->Send(bytes);
    }
    boost::signals2::connection ConnectRx(const slot_type& handler) override { return m_card->ConnectRx(handler); }

    void SetSilent(bool silent)
    {
        if (silent)
            m_wasSilent = true;
        m_silent = silent;
    }
    // Before the line runs.
    void OnAnswersAgain(std::function<void()> hook) { m_answersAgain = std::move(hook); }

private:
    std::shared_ptr<ICommsInterface> m_card;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_wasSilent{false};
    std::function<void()> m_answersAgain;
};
