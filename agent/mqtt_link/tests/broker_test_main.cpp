// The link's network tests need a Qt event loop for the queued signals; a
// QCoreApplication is enough (no display, no platform plugin).
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
