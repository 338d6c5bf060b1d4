// The version functions for a program that carries no version record.
#include <gtest/gtest.h>

#include "tests/vellamor/VellamorLib.h"

TEST(VellAppVersion, ProgramWithoutVersionRecord)
{
    VELLAMOR_PROC(Vell_AppVersion);
    VELLAMOR_PROC(Vell_ReadVersionInfo);
    ASSERT_NE(Vell_AppVersion, nullptr);
    ASSERT_NE(Vell_ReadVersionInfo, nullptr);
    EXPECT_EQ(Vell_AppVersion(), 0u);
    EXPECT_EQ(Vell_ReadVersionInfo(), "unknown");
}
