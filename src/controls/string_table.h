#pragma once
// The string tables live with the panel core, which needs them without widgets.
#include "panel/string_table.h"
