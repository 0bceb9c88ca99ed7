#pragma once
// What the Art-Net listener keeps of what it hears, within bounds that no
// flood on the network can push: anyone on a lab's network can send any
// number of forged packets from any number of addresses, and the agent runs
// unattended. Three small books, each told the time by its caller, so that
// they are tested without sockets and without waiting:
//
//   NodeBook     the nodes that answered our polls: at most kMaxNodes, the
//                oldest lost node making room for a new one; nodes silent
//                for kForgetAfter leave.
//   PollAnswers  which polls of other controllers get an answer: at most
//                one per second per source address and kMaxPerSecond in
//                all, so that the agent cannot be used to multiply a
//                flood (reflection); the rest are only counted.
//   ForeignBook  another controller's ArtDmx on a watched universe: per
//                universe, the number of sources and the first few
//                addresses, reported while packets keep coming, at most
//                once per kReportEvery.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <artnet/discovery.hpp>

namespace tavrelo {

using SteadyTime = std::chrono::steady_clock::time_point;

struct DiscoveredNode {
    std::string ip;  // the address it answered from
    artnet::PollReply reply;
    SteadyTime last_reply{};
};

class NodeBook {
  public:
    static constexpr std::size_t kMaxNodes = 256;
    // Silent this long, a node is lost (it stays listed, so marked).
    static constexpr std::chrono::seconds kLostAfter{10};
    static constexpr std::chrono::minutes kForgetAfter{10};

    // A reply from `ip`; true when the list changed (a new node, or one that
    // says something else now).
    bool heard(const std::string& ip, artnet::PollReply reply, SteadyTime now);
    // Drops nodes silent for kForgetAfter; true when any went.
    bool forget_old(SteadyTime now);
    std::vector<DiscoveredNode> nodes() const;
    std::size_t size() const { return nodes_.size(); }

  private:
    std::map<std::string, DiscoveredNode> nodes_;  // by IP and bind index
};

class PollAnswers {
  public:
    static constexpr std::size_t kMaxPerSecond = 20;
    static constexpr std::chrono::seconds kPerSource{1};
    // How often at most the polls left unanswered are reported.
    static constexpr std::chrono::seconds kReportEvery{60};

    // Whether a poll from `ip` gets an answer now.
    bool answer(std::uint32_t ip, SteadyTime now);
    // The polls left unanswered since the last report, when a report is due
    // (the first at once, then at most once per kReportEvery).
    std::optional<std::uint64_t> report(SteadyTime now);

  private:
    std::map<std::uint32_t, SteadyTime> answered_;  // within the last second
    SteadyTime window_start_{};
    std::size_t in_window_ = 0;
    std::uint64_t unanswered_ = 0;
    std::optional<SteadyTime> last_report_;
};

// Another controller's ArtDmx on a universe the agent drives.
struct ForeignDmx {
    std::int64_t universe = 0;
    // The first addresses seen sending to it, in the order they came.
    std::vector<std::string> sources;
    // Distinct addresses seen since the universe was last quiet, counted up
    // to ForeignBook::kCountedSources.
    std::size_t source_count = 0;
};

// Other sources on the universes the agent drives, per universe: how many
// (told apart by `Key`) and the first few, reported while packets keep
// coming. `Report` has `universe`, `sources` (what is shown of each of the
// first ones) and `source_count`. Art-Net tells sources apart by address,
// sACN by CID.
template <class Key, class Report>
class SourceBook {
  public:
    using Source = typename decltype(Report::sources)::value_type;

    static constexpr std::size_t kShownSources = 8;
    static constexpr std::size_t kCountedSources = 256;
    static constexpr std::chrono::seconds kReportEvery{1};
    // A universe with no foreign packet for this long is forgotten; the
    // next one starts a new report.
    static constexpr std::chrono::seconds kQuietAfter{10};

    // A packet from the source `key`, shown as `source`, to `universe`.
    void heard(std::int64_t universe, const Key& key, const Source& source, SteadyTime now) {
        Universe& u = universes_[universe];
        u.last_packet = now;
        u.unreported = true;
        if (u.seen.size() >= kCountedSources || u.seen.count(key) != 0)
            return;
        u.seen.insert(key);
        if (u.first.size() < kShownSources)
            u.first.push_back(source);
    }

    // The universes with packets since their last report, when a report
    // is due (the first at once).
    std::vector<Report> due(SteadyTime now) {
        std::vector<Report> reports;
        for (auto& [universe, u] : universes_) {
            if (!u.unreported || (u.last_report && now - *u.last_report < kReportEvery))
                continue;
            u.unreported = false;
            u.last_report = now;
            Report report;
            report.universe = universe;
            report.sources = u.first;
            report.source_count = u.seen.size();
            reports.push_back(std::move(report));
        }
        return reports;
    }

    // Forgets the universes quiet for kQuietAfter.
    void forget_quiet(SteadyTime now) {
        std::erase_if(universes_, [&](const auto& entry) {
            return now - entry.second.last_packet >= kQuietAfter;
        });
    }

    std::size_t universes() const { return universes_.size(); }

  private:
    struct Universe {
        std::set<Key> seen;
        std::vector<Source> first;
        SteadyTime last_packet{};
        std::optional<SteadyTime> last_report;
        bool unreported = false;  // packets came since the last report
    };
    std::map<std::int64_t, Universe> universes_;
};

// Art-Net's other controllers, told apart by address (network order).
using ForeignBook = SourceBook<std::uint32_t, ForeignDmx>;

}  // namespace tavrelo
