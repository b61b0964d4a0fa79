#include "comms/async/IoServiceThread.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The owner's thread is asked to stop after its last wait and before it drops the service, as a
// calibration run cancelled while it ends: the destructor still lets the running handler finish
// and joins, instead of throwing out of the destructor, which would end the program. Run in a
// child process, so that such an end fails this test alone.
TEST(IoServiceThread, AnOwnerAskedToStopStillJoinsItsThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        std::atomic<bool> stopAsked{false};
        std::atomic<bool> handlerEnded{false};
        std::atomic<bool> joined{false};
        boost::thread owner([&]() {
            {
                IoServiceThread service;
                boost::asio::post(service.Service(), [&]() {
                    // Still running when the owner joins the service's thread.
                    while (!stopAsked)
                        boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(1));
                    boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(300));
                    handlerEnded = true;
                });
                while (!boost::this_thread::interruption_requested())
                    boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(1));
                stopAsked = true;
            }
            joined = handlerEnded.load();
        });
        owner.interrupt();
        owner.join();
        std::_Exit(joined ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

} // namespace
