// The serial ports Windows knows of, read from the registry key the serial
// class drivers fill in (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per
// port, its data the port name such as "COM3").
#include "tavrelo/spectrometer_dev/port_list.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrelo {

#ifdef _WIN32
std::optional<std::vector<std::string>> enumerate_serial_ports() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        // The key is missing when no serial port was ever present.
        return std::vector<std::string>{};
    }
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char value_name[256];
        DWORD value_name_size = sizeof value_name;
        BYTE data[256];
        DWORD data_size = sizeof data - 1;
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, index, value_name, &value_name_size, nullptr, &type,
                                      data, &data_size);
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            return std::nullopt;
        }
        if (type == REG_SZ && data_size > 0) {
            data[data_size] = 0;
            names.emplace_back(reinterpret_cast<const char*>(data));
        }
    }
    RegCloseKey(key);
    return names;
}
#else
std::optional<std::vector<std::string>> enumerate_serial_ports() {
    return std::nullopt;
}
#endif

}  // namespace tavrelo
