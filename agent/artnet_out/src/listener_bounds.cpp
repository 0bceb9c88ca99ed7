/*
 * Keeps what a listener remembers and answers within fixed limits. NodeBook holds the last reply
 * of each node and tells its caller whether the list changed, while PollAnswers decides which
 * polls get an answer and counts those that don't. Neither takes a lock, so the caller must keep
 * threads apart.
 */
#include "tavrelo/artnet_out/listener_bounds.hpp"

#include <algorithm>

namespace tavrelo {

bool NodeBook::heard(const std::string& ip, artnet::PollReply reply, SteadyTime now) {
    // One address can carry several nodes, told apart by bind index: replies with index 1 and 2
    // from the same IP make two entries.
    const std::string key = ip + "#" + std::to_string(reply.bind_index);
    auto found = nodes_.find(key);
    if (found == nodes_.end()) {
        if (nodes_.size() >= kMaxNodes) {
            // Room is made only by a node that is lost already, the one
            // silent longest: a list full of live nodes keeps them.
            auto oldest = std::min_element(nodes_.begin(), nodes_.end(), [](const auto& a,
                                                                             const auto& b) {
                return a.second.last_reply < b.second.last_reply;
            });
            if (now - oldest->second.last_reply < kLostAfter)
                return false;
            nodes_.erase(oldest);
        }
        found = nodes_.emplace(key, DiscoveredNode{ip, {}, {}}).first;
        found->second.reply = std::move(reply);
        found->second.last_reply = now;
        return true;
    }
    DiscoveredNode& node = found->second;
    // Compared before the move below empties `reply`. An unchanged reply still renews last_reply,
    // which keeps the node from being forgotten.
    const bool changed = !(node.reply == reply);
    node.reply = std::move(reply);
    node.last_reply = now;
    return changed;
}

bool NodeBook::forget_old(SteadyTime now) {
    return std::erase_if(nodes_, [&](const auto& entry) {
               return now - entry.second.last_reply >= kForgetAfter;
           }) > 0;
}

std::vector<DiscoveredNode> NodeBook::nodes() const {
    std::vector<DiscoveredNode> list;
    list.reserve(nodes_.size());
    for (const auto& [key, node] : nodes_)
        list.push_back(node);
    return list;
}

bool PollAnswers::answer(std::uint32_t ip, SteadyTime now) {
    // A window opens with the first poll a second or more after the last one opened: begun at 10.0
    // s, it counts a poll at 10.9 s, and one at 11.0 s starts the next. Old sources are dropped
    // here too, so answered_ can't grow without end.
    if (now - window_start_ >= std::chrono::seconds(1)) {
        window_start_ = now;
        in_window_ = 0;
        std::erase_if(answered_, [&](const auto& entry) { return now - entry.second >= kPerSource; });
    }
    const auto last = answered_.find(ip);
    const bool recent = last != answered_.end() && now - last->second < kPerSource;
    if (recent || in_window_ >= kMaxPerSecond) {
        ++unanswered_;
        return false;
    }
    // Only an answered poll starts the wait of its source; refused ones don't prolong it.
    answered_[ip] = now;
    ++in_window_;
    return true;
}

std::optional<std::uint64_t> PollAnswers::report(SteadyTime now) {
    // With no earlier report the first count goes out at once; later ones add up until
    // kReportEvery has passed.
    if (unanswered_ == 0 || (last_report_ && now - *last_report_ < kReportEvery))
        return std::nullopt;
    last_report_ = now;
    const std::uint64_t count = unanswered_;
    unanswered_ = 0;
    return count;
}

}  // namespace tavrelo
