#include "comms/modbus/ModbusMasterDatalink.h"

#include "comms/async/AsyncTimer.h"
#include "comms/async/CapturedError.h"
#include "comms/modbus/ModbusCrc16.h"
#include "comms/modbus/ModbusError.h"

#include <boost/asio/error.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <list>

class ModbusMasterDatalink::Core {
public:
    Core(ICommsInterface* comms, std::uint8_t node) : comms(comms), node(node) {}

    void Enqueue(const boost::shared_ptr<Request>& request, RequestHandle* handle)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        const bool idle = requests.empty();
        *handle = request;
        requests.push_back(request);
        if (idle)
            SendNextRequest();
    }

    void Cancel(const RequestHandle& handle)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        boost::shared_ptr<Request> request = handle.lock();
        if (!request)
            return;
        if (!requests.empty() && requests.front() == request)
            request->abandoned = true; // still awaited on the wire
        else
            requests.remove(request);
    }

    void OnDataReceived(std::vector<unsigned char>& bytes)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        if (requests.empty() || rxOverflow)
            return;
        if (rx.size() + bytes.size() > MaxFrameBytes) {
            rxOverflow = true; // can never be a valid reply: let the request time out
            return;
        }
        rx.insert(rx.end(), bytes.begin(), bytes.end());
        if (!IsCompleteFrame(rx))
            return;
        StopReplyTimer();

        const boost::shared_ptr<Request> front = requests.front();
        if (!front->abandoned) {
            try {
                CheckReplyAndComplete(*front);
            } catch (const Modbus::ReplyTooShortError&) {
                StartReplyTimer(); // the CRC matched by chance: wait for the rest of the frame
                return;
            } catch (...) {
                front->completion(std::vector<unsigned char>(), CaptureCurrentError());
            }
        }
        requests.pop_front();
        SendNextRequest();
    }

    void OnTimeout(const boost::system::error_code& status, std::uint64_t generation)
    {
        if (status == boost::asio::error::operation_aborted)
            return;
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        if (generation != timerGeneration || requests.empty())
            return; // an expiry queued before the wait it belonged to was stopped
        if (!status) {
            const boost::exception_ptr error = boost::copy_exception(Modbus::TimeoutError("No reply from node"));
            for (const auto& request : requests)
                if (!request->abandoned)
                    request->completion(std::vector<unsigned char>(), error);
        } else if (!requests.front()->abandoned) {
            requests.front()->completion(std::vector<unsigned char>(),
                                         boost::copy_exception(Modbus::Error(status.message(), Modbus::Error::KindProtocol, 0)));
        }
        requests.clear();
    }

private:
    void CheckReplyAndComplete(Request& request)
    {
        if (rx[0] != request.message[0])
            boost::throw_exception(Modbus::Error("wrong node replied!", Modbus::Error::KindProtocol, 0));
        if (rx[1] & 0x80) {
            if (rx.size() >= 5)
                boost::throw_exception(Modbus::Error("node returned an error: " + Modbus::ExceptionCodeText(rx[2]),
                                                     Modbus::Error::KindExceptionReply, rx[2]));
            boost::throw_exception(Modbus::Error("node returned an error, with no exception code", Modbus::Error::KindProtocol, 0));
        }
        if (rx[1] != request.message[1])
            boost::throw_exception(
                Modbus::Error("node's reply does not correspond to the request sent", Modbus::Error::KindProtocol, 0));
        const std::vector<unsigned char> payload(rx.begin() + 2, rx.end() - 2);
        request.completion(payload, boost::exception_ptr());
    }

    void SendNextRequest()
    {
        rx.clear();
        rxOverflow = false;
        if (requests.empty())
            return;
        StartReplyTimer();
        comms->Send(requests.front()->message);
    }

    void StartReplyTimer()
    {
        ++timerGeneration;
        replyTimer.SetWaitHandler(boost::bind(&Core::OnTimeout, this, boost::placeholders::_1, timerGeneration));
        replyTimer.Start(ReplyTimeoutMs);
    }

    void StopReplyTimer()
    {
        ++timerGeneration;
        replyTimer.Cancel();
    }

    ICommsInterface* const comms;
    const std::uint8_t node;
    boost::recursive_mutex mutex;
    std::vector<unsigned char> rx;
    bool rxOverflow = false;
    std::list<boost::shared_ptr<Request> > requests;
    std::uint64_t timerGeneration = 0;
    AsyncTimer replyTimer; // last: joined before the state its handler uses goes
};

ModbusMasterDatalink::ModbusMasterDatalink(ICommsInterface* comms)
    : core(boost::make_shared<Core>(comms, node))
{
    ICommsInterface::slot_type slot(boost::bind(&Core::OnDataReceived, core.get(), boost::placeholders::_1));
    slot.track(core);
    rxConnection = comms->ConnectRx(slot);
}

ModbusMasterDatalink::~ModbusMasterDatalink()
{
    rxConnection.disconnect();
    core.reset();
}

void ModbusMasterDatalink::Enqueue(const boost::shared_ptr<Request>& request, RequestHandle* handle)
{
    core->Enqueue(request, handle);
}

void ModbusMasterDatalink::CancelRequest(const RequestHandle& handle)
{
    core->Cancel(handle);
}

void ModbusMasterDatalink::BuildMessage(std::vector<unsigned char>& out, std::uint8_t function,
                                        const std::vector<unsigned char>& data) const
{
    if (data.size() > MaxDataBytes)
        throw Modbus::Error("Message data length too long", Modbus::Error::KindProtocol, 0);
    out.clear();
    out.reserve(data.size() + 4);
    out.push_back(node);
    out.push_back(function);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint16_t crc = ModbusCrc16(out.data(), static_cast<std::uint16_t>(out.size()));
    out.push_back(static_cast<unsigned char>(crc & 0xFF));
    out.push_back(static_cast<unsigned char>(crc >> 8));
}

bool ModbusMasterDatalink::IsCompleteFrame(const std::vector<unsigned char>& rx)
{
    if (rx.size() < 4)
        return false;
    const std::uint16_t crc = ModbusCrc16(rx.data(), static_cast<std::uint16_t>(rx.size() - 2));
    return crc == (rx[rx.size() - 1] << 8 | rx[rx.size() - 2]);
}
