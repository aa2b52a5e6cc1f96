// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for an adapters' plugin the program must refuse: one from before interface hashes
// (an integer check, QUORAX_FOREIGN_OLD) and one made from other interface headers. Their
// makers abort, so a program that called into them would not pass its test.
#include <cstdlib>

#define FOREIGN_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef QUORAX_FOREIGN_OLD
FOREIGN_EXPORT int quorax_adapters_interface() {
    return 1;
}
#else
FOREIGN_EXPORT const char* quorax_adapters_interface_hash() {
    return "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}
#endif

FOREIGN_EXPORT void* quorax_adapters_new_ftdi_io() {
    std::abort();
}

FOREIGN_EXPORT void* quorax_adapters_new_gpio_io() {
    std::abort();
}
