#pragma once
// SIGTERM, SIGINT and SIGHUP (a service manager stopping the agent, Ctrl+C,
// the end of the session) quit the application through its event loop, as
// "Выход" does, instead of ending the process on the spot: what the disk
// writer still holds is written before the process ends.
class QObject;

namespace tavrelo::app {

// Call once, on the UI thread, after the application object exists.
void quit_on_termination_signals(QObject* parent);

}  // namespace tavrelo::app
