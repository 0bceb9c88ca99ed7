#include "tavrelo/mqtt_link/outbox.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "tavrelo/atomic_file.hpp"

namespace tavrelo::mqtt {
namespace {

constexpr char kPrefix[] = "evt-";
constexpr char kSuffix[] = ".json";
constexpr int kSequenceDigits = 20;

std::optional<std::uint64_t> sequence_of(const std::string& name) {
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    if (name.size() != prefix.size() + kSequenceDigits + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + kSequenceDigits; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::size_t weight(const OutboxEntry& entry) {
    return entry.payload.size();
}

}  // namespace

std::string Outbox::file_name(std::uint64_t sequence) {
    char digits[kSequenceDigits + 1];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(sequence));
    return std::string(kPrefix) + digits + kSuffix;
}

Outbox::Outbox(std::filesystem::path dir, OutboxLimits limits, Post post)
    : dir_(std::move(dir)), limits_(limits), post_(std::move(post)) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> found;
    for (const auto& item : std::filesystem::directory_iterator(dir_, ec)) {
        if (const auto sequence = sequence_of(item.path().filename().string()))
            found.emplace_back(*sequence, item.path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& [sequence, path] : found) {
        next_sequence_ = std::max(next_sequence_, sequence + 1);
        // An empty file is one that could not be read: left alone, unsent.
        OutboxEntry entry{sequence, read_file_or_empty(path)};
        if (!entry.payload.empty()) {
            bytes_ += weight(entry);
            entries_.push_back(std::move(entry));
        }
    }
}

std::size_t Outbox::add(std::string payload) {
    OutboxEntry entry{next_sequence_++, std::move(payload)};
    const std::filesystem::path path = dir_ / file_name(entry.sequence);
    post_(path.string(),
          [path, text = entry.payload] { return write_file_atomically(path, text); });
    bytes_ += weight(entry);
    entries_.push_back(std::move(entry));
    std::size_t dropped = 0;
    while (entries_.size() > 1 &&
           (entries_.size() > limits_.max_entries || bytes_ > limits_.max_bytes)) {
        pop_front();
        ++dropped;
    }
    return dropped;
}

void Outbox::pop_front() {
    if (entries_.empty())
        return;
    bytes_ -= weight(entries_.front());
    _remove_file(entries_.front().sequence);
    entries_.pop_front();
}

void Outbox::_remove_file(std::uint64_t sequence) {
    const std::filesystem::path path = dir_ / file_name(sequence);
    // After its own write in the writer's order, so it never comes back.
    post_(path.string(), [path] {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return ec ? ec.message() : std::string();
    });
}

}  // namespace tavrelo::mqtt
