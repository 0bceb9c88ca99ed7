// The one writer: writes in the order they were handed over, failures
// reported and survived, and a flush that a dead disk cannot hang.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavrelo/write_queue.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

TEST(WriteQueue, WritesInTheOrderHandedOverOffTheCallersThread) {
    // Declared before the queue so that they outlive it: the posted lambdas hold references to
    // them. They need no lock because this thread reads them only after the queue is gone.
    std::vector<int> order;  // touched by the writer thread only
    std::vector<std::thread::id> threads;
    std::vector<std::string> reports;
    {
        WriteQueue queue;
        for (int i = 0; i < 200; ++i) {
            queue.post(
                "write " + std::to_string(i),
                [&order, &threads, i] {
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                    // A write returns its error text, and an empty text means success. Here 49,
                    // 99, 149 and 199 fail.
                    return i % 50 == 49 ? "disk full" : "";
                },
                [&reports, i](const std::string& error) {
                    if (!error.empty())
                        reports.push_back(std::to_string(i) + ": " + error);
                });
        }
        // flush returns the names of the writes still unfinished, so an empty result means that
        // all were done within the limit.
        EXPECT_TRUE(queue.flush(10s).empty());
        EXPECT_EQ(queue.pending(), 0u);
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    // Compares each id with the calling thread, so a write run inside post or flush would show up
    // here.
    for (const auto& id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(reports,
              (std::vector<std::string>{"49: disk full", "99: disk full", "149: disk full",
                                        "199: disk full"}));
}

TEST(WriteQueue, AThrowingWriteOrHandlerIsAFailureAndTheQueueGoesOn) {
    WriteQueue queue;
    std::string first_error;
    bool second_ran = false;
    // The return type must be spelled out: a body that only throws would be deduced as void.
    queue.post(
        "throws", []() -> std::string { throw std::runtime_error("EIO"); },
        [&](const std::string& error) {
            first_error = error;
            // An exception that leaves a thread's function ends the program through
            // std::terminate, so the queue has to catch this one as well as the one from the
            // write.
            throw std::runtime_error("the handler fails too");
        });
    queue.post("after", [&] {
        second_ran = true;
        return std::string();
    });
    // Must come before the two checks below, which read what the queued callbacks set.
    EXPECT_TRUE(queue.flush(10s).empty());
    EXPECT_EQ(first_error, "EIO");
    EXPECT_TRUE(second_ran);
}

// A disk that never answers: flush gives up after its limit and names what
// is not written, the stuck write first; the rest follows once it answers.
TEST(WriteQueue, FlushIsBoundedAndNamesWhatIsNotWritten) {
    WriteQueue queue;
    std::promise<void> disk;
    // A shared_future can be copied into the lambda, unlike a plain future.
    std::shared_future<void> answers = disk.get_future().share();
    // Atomic because writes increment it on the queue's thread while the test reads it here.
    std::atomic<int> written{0};
    queue.post("agent.json", [answers, &written] {
        answers.wait();
        ++written;
        return std::string();
    });
    queue.post("spec-1.json", [&written] {
        ++written;
        return std::string();
    });
    const auto start = std::chrono::steady_clock::now();
    // The first write blocks on the promise and the second waits behind it, so both names come
    // back in the order posted.
    EXPECT_EQ(queue.flush(100ms), (std::vector<std::string>{"agent.json", "spec-1.json"}));
    // Far above the 100 ms limit, so a slow machine passes but a flush that hangs until the disk
    // answers does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Giving up drops nothing: the write in progress still counts as pending along with the
    // waiting one.
    EXPECT_EQ(queue.pending(), 2u);
    disk.set_value();
    EXPECT_TRUE(queue.flush(10s).empty());
    EXPECT_EQ(written, 2);
}

TEST(WriteQueue, TheEndWaitsForWhatWasHandedOver) {
    std::atomic<int> written{0};
    {
        // No flush here: leaving this block destroys the queue, and its destructor alone must
        // finish the 20 writes before the count is read.
        WriteQueue queue;
        for (int i = 0; i < 20; ++i) {
            queue.post("slow", [&written] {
                std::this_thread::sleep_for(1ms);
                ++written;
                return std::string();
            });
        }
    }
    EXPECT_EQ(written, 20);
}

}  // namespace
}  // namespace tavrelo
