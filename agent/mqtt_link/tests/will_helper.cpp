// Connects a link to the broker and keeps it up until it is killed, so that a
// test can end it the hard way and watch the broker publish the last will.
//   mqtt_link_will_helper HOST PORT USER PASSWORD DEVICE CA_FILE
// Prints "connected" once the broker accepted and the link subscribed.
#include <QCoreApplication>

#include <cstdio>

#include "tavrelo/mqtt_link/mqtt_link.hpp"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DEVICE CA_FILE\n", argv[0]);
        return 2;
    }
    tavrelo::MqttLink link;
    QObject::connect(&link, &tavrelo::MqttLink::statusChanged, [](const tavrelo::Record& s) {
        if (tavrelo::record_flag(s, "connected")) {
            std::printf("connected\n");
            std::fflush(stdout);
        }
    });
    if (!link.connect_broker(argv[1], QString(argv[2]), argv[3], argv[4], argv[5], argv[6],
                             "0.4.0"))
        return 1;
    return QCoreApplication::exec();
}
