#pragma once

#include "comms/serial/ICommsInterface.h"

#include <memory>
#include <vector>

class BEXOCardSimulator;
class ConfigMemoryCard;
class ParamsCard;

// A whole simulated card for the window runs: the type-4 simulator's registers and IO notes, the
// configuration commands of the tests' configuration card, and for type 3 (the DMT-KEBO 730) the
// type-3 card's parameters with its Control Setup commands. Each request goes to the one that
// answers it; their replies all come out here.
class BenchCard : public ICommsInterface {
public:
    explicit BenchCard(int cardType);
    ~BenchCard() override;
    BenchCard(const BenchCard&) = delete;
    BenchCard& operator=(const BenchCard&) = delete;

    void Send(const std::vector<unsigned char>& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override { return rx.connect(handler); }

    // A configuration file the card takes, as "Save card config" writes one.
    std::vector<unsigned char> ConfigFile() const;

private:
    int cardType;
    std::shared_ptr<BEXOCardSimulator> registers;
    std::shared_ptr<ConfigMemoryCard> config;
    std::shared_ptr<ParamsCard> params;
    RxSignal rx;
    std::vector<boost::signals2::scoped_connection> forwards;
};
