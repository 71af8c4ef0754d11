// The cryptographic library: one header for all of its public interface.
#pragma once

#include "quillet/buffer.h"
#include "quillet/asn1_element.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/big_number.h"
#include "quillet/big_integer.h"
