# SPDX-License-Identifier: GPL-3.0-or-later
# The settings-file reader: arbitrary bytes as a file's content.
quorax_add_fuzzer(fuzz_profile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_profile.cpp LIBS quorax_settings)
