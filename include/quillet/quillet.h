// The cryptographic library: one header for all of its public interface.
#pragma once

#include "quillet/buffer.h"
#include "quillet/asn1_element.h"
#include "quillet/base64.h"
#include "quillet/object_identifier.h"
#include "quillet/oids.h"
#include "quillet/big_number.h"
#include "quillet/big_integer.h"
#include "quillet/name.h"
#include "quillet/directory_string.h"
#include "quillet/asn1_time.h"
#include "quillet/algorithm_identifier.h"
#include "quillet/extension.h"
#include "quillet/certificate_policies.h"
#include "quillet/certificate.h"
