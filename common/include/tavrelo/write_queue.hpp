#pragma once
// The agent's one writer of files: a thread of its own that does the writes
// handed to it, one after the other in the order they were handed over, so
// that a later save of agent.json never lands before an earlier one and no
// caller waits for the disk. A save with its fsyncs took up to half a second
// while another program wrote to the same disk; on the UI thread that was a
// hole in the 40 Hz stream and a remote command left waiting.
//
// A write is a function that does its I/O and returns "" or its failure;
// how a file is written (atomically, never over an existing measurement)
// stays with the write itself.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {

class WriteQueue {
  public:
    using Write = std::function<std::string()>;
    // Runs on the writer thread right after the write, with its result.
    using Done = std::function<void(const std::string& error)>;

    WriteQueue();
    // Waits for the writes already handed over, however long the disk takes.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Hands over a write; `what` names it in flush()'s answer. Never blocks
    // on the disk. A write or a `done` that throws counts as failed with
    // the exception's text; the queue goes on.
    void post(std::string what, Write write, Done done = {});

    // Waits until every write handed over before the call is done, or
    // `limit` has passed; the names of the writes not done by then, oldest
    // first (a disk that never answers must not hang the agent's exit).
    std::vector<std::string> flush(std::chrono::milliseconds limit);

    // Writes handed over and not yet finished.
    std::size_t pending() const;

  private:
    struct Job {
        std::string what;
        Write write;
        Done done;
    };
    void _run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job> jobs_;
    std::string running_;        // the name of the write under way, if any
    bool busy_ = false;
    std::size_t posted_ = 0;     // writes handed over so far
    std::size_t completed_ = 0;  // writes finished so far
    bool stopping_ = false;
    std::thread thread_;
};

// The agent's writer, for the whole run. Never destroyed: the agent flushes
// it on the way out instead (see flush()).
WriteQueue& disk_writer();

// Saves of the configuration wait here for the credential store (a keyring
// may ask its owner to unlock it, for a minute or more), then hand their
// file to disk_writer(), in the order they were asked for. Measurements and
// logs never wait behind a keyring prompt. Never destroyed either.
WriteQueue& config_saver();

// Waits for disk_writer(), config_saver() and disk_writer() again, within
// `limit` in all: what the agent asked to be saved before the call is then
// on disk, and a keyring that keeps a save waiting holds up only its own
// step. The names of what was not done: the store's steps first.
std::vector<std::string> flush_writers(std::chrono::milliseconds limit);

}  // namespace tavrelo
