# SPDX-License-Identifier: GPL-3.0-or-later
# The SCPI parser and a session with the common commands: arbitrary program messages.
quorax_add_fuzzer(fuzz_scpi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_scpi.cpp LIBS quorax_scpi)
