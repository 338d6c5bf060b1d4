// The version functions for a program that carries the version 1.2.0.34
// (this test program is built with that version record).
#include <gtest/gtest.h>

#include "tests/vellamor/VellamorLib.h"

TEST(VellAppVersion, ProgramWithVersionRecord)
{
    VELLAMOR_PROC(Vell_AppVersion);
    VELLAMOR_PROC(Vell_ReadVersionInfo);
    ASSERT_NE(Vell_AppVersion, nullptr);
    ASSERT_NE(Vell_ReadVersionInfo, nullptr);
    const uint64_t version = Vell_AppVersion();
    EXPECT_EQ(version & 0xFFFFFFFFu, 65538u); // major 1, minor 2
    EXPECT_EQ(version >> 32, 34u); // release 0, build 34
    EXPECT_EQ(Vell_ReadVersionInfo(), "1.2.0 build 34");
}
