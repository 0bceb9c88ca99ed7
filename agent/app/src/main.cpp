// tavrelo-agent [--selftest] [Qt options...]
#include "tavrelo/app/startup.hpp"

int main(int argc, char** argv) {
    if (tavrelo::app::wants_selftest(argc, argv))
        return tavrelo::app::selftest();
    return tavrelo::app::run(argc, argv);
}
