// The worker hand-over: one delivery, on the UI thread, never to a receiver
// that is gone.
#include "tavrelo/handover.hpp"

#include "ui_test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

using testing::spin_until;

TEST(Handover, DeliversTheValueOnceOnTheUiThreadFromAnotherThread) {
    QObject receiver;
    std::atomic<bool> job_on_ui{true};
    int calls = 0;
    bool done_on_ui = false;
    int value = 0;
    run_in_background(
        &receiver,
        [&] {
            job_on_ui = QThread::currentThread() == QCoreApplication::instance()->thread();
            return 42;
        },
        [&](Outcome<int> outcome) {
            ++calls;
            done_on_ui = QThread::currentThread() == QCoreApplication::instance()->thread();
            value = outcome.value.value_or(-1);
        });
    ASSERT_TRUE(spin_until([&] { return calls > 0; }));
    spin_until([] { return false; }, 100ms);  // a second delivery would come now
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(job_on_ui);
    EXPECT_TRUE(done_on_ui);
    EXPECT_EQ(value, 42);
}

TEST(Handover, AThrowingJobDeliversItsMessage) {
    QObject receiver;
    std::optional<Outcome<std::string>> got;
    run_in_background(
        &receiver, []() -> std::string { throw std::runtime_error("порт занят"); },
        [&](Outcome<std::string> outcome) { got = std::move(outcome); });
    ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
    EXPECT_FALSE(got->ok());
    EXPECT_EQ(got->error, "порт занят");
}

TEST(Handover, AResultForADestroyedReceiverIsDropped) {
    // The job holds until the receiver is gone, as a measurement does when
    // the screen is closed under it. Under AddressSanitizer a delivery to the
    // freed receiver would be reported here.
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    bool delivered = false;
    QObject* raw = receiver.get();
    run_in_background(
        raw,
        [released, &finished] {
            released.wait();
            finished = true;
            return 1;
        },
        [&delivered, raw](Outcome<int>) {
            delivered = true;
            raw->setObjectName(QStringLiteral("touched"));
        });
    receiver.reset();
    release.set_value();
    ASSERT_TRUE(spin_until([&] { return finished.load(); }));
    spin_until([] { return false; }, 200ms);
    EXPECT_FALSE(delivered);
}

TEST(Handover, TicketsTellTheNewestRequest) {
    Tickets tickets;
    const unsigned first = tickets.next();
    const unsigned second = tickets.next();
    EXPECT_FALSE(tickets.current(first));
    EXPECT_TRUE(tickets.current(second));
    tickets.cancel();
    EXPECT_FALSE(tickets.current(second));
}

}  // namespace
}  // namespace tavrelo
