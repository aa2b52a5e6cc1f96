# SPDX-License-Identifier: GPL-3.0-or-later
# The frequency reader and the planner: arbitrary text as a frequency, arbitrary requests.
quorax_add_fuzzer(fuzz_plan SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_plan.cpp LIBS quorax_plan)
