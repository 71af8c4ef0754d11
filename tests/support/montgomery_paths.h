// Runs a check once with each Montgomery row kernel the processor has
// (crypto/algorithms/big_number_montgomery.h) forced in turn, so that the
// published vectors go through the portable kernel and the processor's own
// on every machine that has both.
#pragma once

#include "crypto/algorithms/big_number_montgomery.h"

#include <gtest/gtest.h>

namespace VelmoraTest {

template <class Check>
void ForEachMontgomeryPath(Check check)
{
    namespace Kernel = Kestrav::Platform::Security::Crypto::Quillet::MontgomeryKernel;
    int paths = 0;
    for (Kernel::EPath path : {Kernel::EPath::portable, Kernel::EPath::mulxAdx}) {
        if (!Kernel::ForcePath(path))
            continue; // not on this processor
        ++paths;
        SCOPED_TRACE(path == Kernel::EPath::portable ? "portable Montgomery rows"
                                                     : "MULX/ADX Montgomery rows");
        check();
    }
    Kernel::ForcePath(Kernel::EPath::automatic);
    EXPECT_GE(paths, 1);
}

} // namespace VelmoraTest
