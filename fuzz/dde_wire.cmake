# SPDX-License-Identifier: GPL-3.0-or-later
quorax_add_fuzzer(fuzz_dde_wire SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dde_wire.cpp LIBS quorax_dde)
