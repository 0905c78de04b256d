// The tool's start values (its globals) and a fresh sensor object agree.
#include <gtest/gtest.h>

#include "com232/identify.h"
#include "com232/profile.h"
#include "com232/sensor.h"

namespace {

TEST(StartValues, TheToolsGlobalsAndASensorObjectStartFromTheSameValues) {
    // Values a sensor left behind, then the tool's start.
    pixB = 7;
    pixE = pixEWindow = ADCMAX = YAXISMAX = 256;
    ccdmaxpixel = ccdsubpixel = ccdvirtpixel = 2048;
    pcbtype = 100;
    SetStartIdentity();
    const Sensor fresh(1);
    EXPECT_EQ(pixB, fresh.profile().pixB);
    EXPECT_EQ(pixE, fresh.profile().pixE);
    EXPECT_EQ(pixEWindow, fresh.profile().pixEWindow);
    EXPECT_EQ(ADCMAX, fresh.profile().adcMax);
    EXPECT_EQ(YAXISMAX, fresh.profile().yAxisMax);
    EXPECT_EQ(ccdmaxpixel, fresh.hardware().ccdmaxpixel);
    EXPECT_EQ(ccdsubpixel, fresh.hardware().ccdsubpixel);
    EXPECT_EQ(ccdvirtpixel, fresh.hardware().ccdvirtpixel);
    EXPECT_EQ(pcbtype, fresh.hardware().pcbtype);
    EXPECT_EQ(pixE, 1024);
    EXPECT_EQ(ADCMAX, 1024);
}

} // namespace
