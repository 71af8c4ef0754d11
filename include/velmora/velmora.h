// The Velmora binary interface: everything a host compiles against.
#pragma once

#include "velmora/exports.h"
#include "velmora/guids.h"
#include "velmora/interfaces.h"
#include "velmora/results.h"
#include "velmora/types.h"
