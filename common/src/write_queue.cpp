#include "tavrelo/write_queue.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace tavrelo {
namespace {

std::string failure_of(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

WriteQueue::WriteQueue() : thread_([this] { _run(); }) {}

WriteQueue::~WriteQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WriteQueue::post(std::string what, Write write, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(what), std::move(write), std::move(done)});
        ++posted_;
    }
    wake_.notify_one();
}

std::vector<std::string> WriteQueue::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::size_t target = posted_;
    finished_.wait_for(lock, limit, [&] { return completed_ >= target; });
    std::vector<std::string> left;
    if (completed_ >= target)
        return left;
    if (busy_)
        left.push_back(running_);
    for (const Job& job : jobs_) {
        if (left.size() >= target - completed_)
            break;  // handed over after the flush began
        left.push_back(job.what);
    }
    return left;
}

std::size_t WriteQueue::pending() const {
    std::lock_guard lock(mutex_);
    return posted_ - completed_;
}

void WriteQueue::_run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;  // stopping, and everything is written
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = job.what;
            busy_ = true;
        }
        std::string error;
        try {
            error = job.write ? job.write() : std::string();
        } catch (...) {
            error = failure_of(std::current_exception());
        }
        if (job.done) {
            try {
                job.done(error);
            } catch (...) {
                // A caller's handler failing costs its own report only.
            }
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            running_.clear();
            ++completed_;
        }
        finished_.notify_all();
    }
}

WriteQueue& disk_writer() {
    // Leaked on purpose: its thread may still wait on a dead disk when the
    // process ends, and a static's destructor would then wait with it.
    static WriteQueue* const writer = new WriteQueue();
    return *writer;
}

WriteQueue& config_saver() {
    static WriteQueue* const saver = new WriteQueue();  // as disk_writer()
    return *saver;
}

std::vector<std::string> flush_writers(std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    const auto end = std::chrono::steady_clock::now() + limit;
    auto rest = [&] {
        return std::max(std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()),
                        milliseconds(0));
    };
    // What is on the disk writer already first (a save's file does not wait
    // for the keyring), then the credential store, then what its steps
    // handed on.
    disk_writer().flush(limit);
    std::vector<std::string> left = config_saver().flush(rest());
    for (std::string& what : disk_writer().flush(rest()))
        left.push_back(std::move(what));
    // Steps without a name write nothing themselves (an answer put in order).
    std::erase_if(left, [](const std::string& what) { return what.empty(); });
    return left;
}

}  // namespace tavrelo
