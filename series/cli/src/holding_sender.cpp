/*
 * Keeps a DMX frame alive on the network: set merges new slot values into one stored frame and
 * sends it at once, and a thread started by the constructor sends the same frame again every
 * kPeriod. Both paths go through send_locked with mutex_ held, as they share the frame, the
 * sequence number and the failure text. The destructor raises the stop flag, wakes the thread and
 * joins it.
 */
#include "series_cli/holding_sender.hpp"

#include <algorithm>
#include <stdexcept>

#include "artnet/packet.hpp"

namespace series::cli {

HoldingSender::HoldingSender(std::string host, int port, int universe,
                             std::unique_ptr<artnet::DatagramSocket> socket)
    : host_(std::move(host)),
      port_(port),
      universe_(universe),
      socket_(socket ? std::move(socket) : artnet::open_udp_broadcast_socket()) {
    thread_ = std::thread([this] { run(); });
}

HoldingSender::~HoldingSender() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HoldingSender::set(const std::vector<SlotValue>& values) {
    const std::lock_guard lock(mutex_);
    // A failed background resend surfaces here, on the next call; the thread has given up sending
    // by then.
    if (!failure_.empty())
        throw std::runtime_error(failure_);
    // Slot 2 or 3 gives length 4; an empty list leaves -1 and gives 2.
    int highest = -1;
    for (const SlotValue& v : values)
        highest = std::max(highest, v.slot);
    // Even, at least two: what every node takes.
    const std::size_t length = std::max<std::size_t>(2, static_cast<std::size_t>(highest + 2) & ~std::size_t{1});
    // Grows only, so slots set by earlier calls keep their values.
    if (frame_.size() < length)
        frame_.resize(length, 0);
    for (const SlotValue& v : values)
        frame_[static_cast<std::size_t>(v.slot)] = static_cast<std::uint8_t>(v.value);
    send_locked();
}

std::string HoldingSender::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void HoldingSender::send_locked() {
    if (frame_.empty())
        return;
    // Sequence 1..255 wrapping, 0 being "no sequence" to a receiver.
    sequence_ = static_cast<std::uint8_t>(sequence_ % 255 + 1);
    const artnet::Bytes packet = artnet::build_artdmx_raw(universe_, frame_, sequence_);
    socket_->send_to(packet, host_, static_cast<std::uint16_t>(port_));
    ++sent_;
}

void HoldingSender::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now() + kPeriod;
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
        // Advanced from the last deadline, not from now, so sending time does not add up; and
        // before the failure check, whose continue would otherwise spin.
        next += kPeriod;
        if (!failure_.empty())
            continue;
        try {
            send_locked();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
}

}  // namespace series::cli
