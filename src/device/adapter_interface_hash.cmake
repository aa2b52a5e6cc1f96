# SPDX-License-Identifier: GPL-3.0-or-later
# Run at build time (cmake -P): writes OUT, a header that defines kAdapterInterfaceHash, the
# SHA-256 of the files in INPUTS and of the compiler and its flags (BUILD). The program and the
# adapters' plugin both compile it in; the plugin is used only when the two agree, so a change
# of the classes that cross between them can never be forgotten.
set(text "${BUILD}")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" content)
  get_filename_component(name "${input}" NAME)
  string(APPEND text "\n${name}\n${content}")
endforeach()
string(SHA256 hash "${text}")
file(WRITE "${OUT}" "// Made by adapter_interface_hash.cmake from the adapters' interface headers.
#pragma once
inline constexpr char kAdapterInterfaceHash[] = \"${hash}\";
")
