#pragma once
// The command's own Art-Net output: one universe, the series' slots, sent
// at once when they change and again 40 times a second for the whole run,
// so that no node lets go of the light (many fall back after 2-4 s without
// a frame). The frame runs up to the highest slot the series drives,
// rounded up to an even length: the other fixtures of a universe beyond
// it are left alone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "artnet/datagram_socket.hpp"
#include "series/dmx.hpp"

namespace series::cli {

class HoldingSender {
  public:
    static constexpr std::chrono::milliseconds kPeriod{25};

    // Raises artnet::Error(Network) when no socket can be made.
    HoldingSender(std::string host, int port, int universe,
                  std::unique_ptr<artnet::DatagramSocket> socket = nullptr);
    ~HoldingSender();
    HoldingSender(const HoldingSender&) = delete;
    HoldingSender& operator=(const HoldingSender&) = delete;

    // New values, sent at once; raises with the reason when the send fails
    // (or an earlier one of the 40 Hz thread did).
    void set(const std::vector<SlotValue>& values);
    // The failure of the 40 Hz thread, "" while none.
    std::string failure() const;
    std::uint64_t sent() const { return sent_.load(); }

  private:
    void send_locked();
    void run();

    std::string host_;
    int port_;
    int universe_;
    std::unique_ptr<artnet::DatagramSocket> socket_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::uint8_t> frame_;
    std::uint8_t sequence_ = 0;
    std::string failure_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace series::cli
