#pragma once
// Test support for a keyring that asks its owner for a password (tests run
// under with-locked-keyring.sh, which names the answering script in
// ANSWER_KEYRING_PROMPT): the owner, played by xdotool, answers the
// prompt after a delay while the test goes on.
#include <cstdlib>
#include <string>
#include <thread>

namespace tavrelo::testing {

class KeyringOwner {
  public:
    enum class Prompt { Create, Unlock };
    // Answers in `delay_s` seconds with `password`.
    KeyringOwner(int delay_s, Prompt prompt, std::string password)
        : thread_([delay_s, prompt, password = std::move(password)] {
              const char* script = std::getenv("ANSWER_KEYRING_PROMPT");
              if (script == nullptr)
                  return;  // the test then sees no answer, and says so
              const std::string command = std::string(script) + " " + std::to_string(delay_s) +
                                          (prompt == Prompt::Create ? " create " : " unlock ") +
                                          password;
              [[maybe_unused]] const int status = std::system(command.c_str());
          }) {}
    // Waits until the keys have been typed.
    ~KeyringOwner() { thread_.join(); }
    KeyringOwner(const KeyringOwner&) = delete;
    KeyringOwner& operator=(const KeyringOwner&) = delete;

  private:
    std::thread thread_;
};

// Locks the keyring's default collection, as at the owner's next login.
inline bool lock_default_keyring() {
    return std::system(
               "C=$(dbus-send --session --print-reply=literal "
               "--dest=org.freedesktop.secrets /org/freedesktop/secrets "
               "org.freedesktop.Secret.Service.ReadAlias string:default | tr -d ' ') && "
               "dbus-send --session --dest=org.freedesktop.secrets "
               "--print-reply=literal /org/freedesktop/secrets "
               "org.freedesktop.Secret.Service.Lock array:objpath:$C >/dev/null") == 0;
}

}  // namespace tavrelo::testing
