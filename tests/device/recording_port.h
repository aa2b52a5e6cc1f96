#pragma once
// Shared with the other test programs.
#include "../common/recording_port.h"
