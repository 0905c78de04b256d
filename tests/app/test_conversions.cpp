// Pure pieces of the sensor link and the panel transfer: sample steps, firmware text,
// hardware fields, profile rows, record limits and coefficient forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "gui/display.h"
#include "gui/panelvalues.h"

// The step is the virtual pixel count divided by 256, so that 256 positions span the line: 768 /
// 256 = 3. The counts 1000 and 0 are not accepted; they give step 4 and set the count itself to
// 1024.
TEST(SamplePositions, StepFollowsTheVirtualPixelCount) {
    struct Case {
        std::uint16_t virt;
        int step;
        std::uint16_t after;
    };
    const Case cases[] = {{512, 2, 512},   {768, 3, 768},   {1024, 4, 1024}, {1280, 5, 1280},
                          {1536, 6, 1536}, {2048, 8, 2048}, {1000, 4, 1024}, {0, 4, 1024}};
    for (const Case& c : cases) {
        // The global is input and output here: FillSamplePositions reads it and may overwrite it,
        // which is why the loop compares it with c.after and not with c.virt.
        ccdvirtpixel = c.virt;
        FillSamplePositions();
        EXPECT_EQ(ccdvirtpixel, c.after) << c.virt;
        EXPECT_EQ(xArray[0], 0.0);
        EXPECT_EQ(xArray[1], c.step) << c.virt;
        // The last of the 256 points lies one step short of the count: with 2048 it is 255 * 8 =
        // 2040.
        EXPECT_EQ(xArray[255], 255.0 * c.step) << c.virt;
    }
}

TEST(FirmwareText, BoardTypeZeroSendsOneCharacterPerWordInItsLowByte) {
    std::uint8_t reply[72] = {};
    const char* text = "V3.21 test";
    // The high bytes carry something else; only the low byte of each word is a character.
    for (std::size_t k = 0; k < 36; ++k) reply[2 * k] = static_cast<std::uint8_t>('a' + k % 26);
    // The ten characters go to the odd offsets 1 to 19. Byte 21, the low byte of the next word, is
    // still 0 from the initialisation and ends the text.
    for (std::size_t k = 0; k < std::strlen(text); ++k)
        reply[2 * k + 1] = static_cast<std::uint8_t>(text[k]);
    std::array<char, TEXT_LEN> out{};
    // The filler makes a missing terminator visible, because the string comparison would run on
    // into the # characters.
    out.fill('#');
    DecodeFirmwareText(reply, 0, out);
    EXPECT_STREQ(out.data(), "V3.21 test");
}

TEST(FirmwareText, OtherBoardsSendTextUpToTheFirstZeroByte) {
    std::uint8_t reply[72];
    std::memset(reply, 'A', sizeof reply);
    // The zero at index 20 leaves the twenty characters 0 to 19 as text, whatever follows it in
    // the reply.
    reply[20] = 0;
    std::array<char, TEXT_LEN> out{};
    DecodeFirmwareText(reply, 100, out);
    EXPECT_EQ(std::string(out.data()), std::string(20, 'A'));

    std::memset(reply, 'B', sizeof reply); // no zero byte: what fits the buffer
    // The buffer still holds the shorter text of the first call, so this also shows that it is
    // overwritten. The 71 characters and their terminating zero take 72 bytes.
    DecodeFirmwareText(reply, 101, out);
    EXPECT_EQ(std::string(out.data()), std::string(71, 'B'));
}

TEST(HardwareFields, EachFieldAtItsByteOffset) {
    std::uint8_t r[36] = {};
    // Field i sits at byte 4 + 2 * i. The tenth word, at byte 22, belongs to no field checked
    // below; its 0xFFFF would turn up in adcmax if the decoder read one word too early, since
    // adcmax is at byte 24.
    const std::uint16_t values[] = {103, 4000, 350, 101, 2048, 8192, 3, 900, 221, 0xFFFF, 256};
    for (std::size_t i = 0; i < std::size(values); ++i) PutWord(r, 4 + 2 * i, values[i]);
    DecodeHardwareFields(r);
    EXPECT_EQ(ccdtype, 103);
    EXPECT_EQ(ccdmaxpixel, 4000);
    EXPECT_EQ(ccdresolution, 350);
    EXPECT_EQ(pcbtype, 101);
    EXPECT_EQ(ccdvirtpixel, 2048);
    EXPECT_EQ(ccdsubpixel, 8192);
    EXPECT_EQ(ccdpixB, 3);
    EXPECT_EQ(ccdpixE, 900);
    EXPECT_EQ(softversion, 221);
    EXPECT_EQ(adcmax, 256);
}

TEST(ProfileRows, TypeResolutionAndFirmwareChooseTheRow) {
    struct Case {
        std::uint16_t type, res, fw;
        Captions captions;
        Window window;
        // Compared just for rows with a standard window; the 0 in the other rows is a filler and
        // not an expected value.
        std::uint16_t end;
        bool reducedY;
    };
    // Type 1 depends on the firmware: 219 ends the window at 1024, 230 at 2048. Type 2 depends on
    // the resolution: 350 and 250 set the window, 750 leaves it, and 500 leaves the captions too.
    // Types 0, 7 and 105 share one result, conversion captions with a window end of 1024.
    const Case cases[] = {
        {1, 0, 219, Captions::Gain, Window::Standard, 1024, false},
        {1, 0, 230, Captions::Gain, Window::Standard, 2048, true},
        {2, 750, 230, Captions::Gain, Window::Unchanged, 0, false},
        {2, 350, 230, Captions::Gain, Window::Standard, 1024, true},
        {2, 250, 100, Captions::Gain, Window::Standard, 1024, true},
        {2, 500, 230, Captions::Unchanged, Window::Unchanged, 0, false},
        {3, 0, 230, Captions::Gain, Window::Standard, 1024, false},
        {4, 0, 230, Captions::Unchanged, Window::Standard, 512, false},
        {101, 0, 230, Captions::Conversion, Window::Standard, 256, false},
        {102, 0, 221, Captions::CnvWhen220, Window::Standard, 768, true},
        {103, 0, 230, Captions::Conversion, Window::FromCcdPixE, 0, true},
        {104, 0, 200, Captions::Conversion, Window::Standard, 1536, true},
        {7, 0, 230, Captions::Conversion, Window::Standard, 1024, false},
        {0, 0, 230, Captions::Conversion, Window::Standard, 1024, false},
        {105, 0, 230, Captions::Conversion, Window::Standard, 1024, false},
    };
    for (const Case& c : cases) {
        const ProfileRow r = SelectProfileRow(c.type, c.res, c.fw);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " res " << c.res);
        EXPECT_EQ(r.captions, c.captions);
        EXPECT_EQ(r.window, c.window);
        if (c.window == Window::Standard) {
            EXPECT_EQ(r.windowEnd, c.end);
        }
        EXPECT_EQ(r.yRange == YRange::Reduced256WithNewFirmware, c.reducedY);
        // These three settings follow from the type alone, so they are computed here instead of
        // taking up columns in the table.
        EXPECT_EQ(r.adc == AdcScale::FromAdcMax, c.type == 1);
        EXPECT_EQ(r.dimSetting11, c.type == 1);
        EXPECT_EQ(r.stripToMaxPixel, c.type == 3 || c.type == 4);
    }
}

namespace {
struct LimitCase {
    // A pointer to member lets one loop write and read back a different field for each row.
    std::uint16_t ParameterSet1::*field;
    std::uint16_t in, out;
};
} // namespace

TEST(RecordLimits, OutOfRangeFieldsAreReplacedAsTheirRuleSays) {
    // The rules differ by field. A laser power of 1001 falls back to 500, while a video threshold
    // of 1000 is clamped to 950 and one of 5 is raised to 10. The rows for laser power 1000,
    // setpoint 65535 and video gain 9 show values that pass unchanged.
    const LimitCase cases[] = {
        {&ParameterSet1::laserPower, 1001, 500},  {&ParameterSet1::laserPower, 1000, 1000},
        {&ParameterSet1::videoThreshold, 5, 10},  {&ParameterSet1::videoThreshold, 1000, 950},
        {&ParameterSet1::setting11, 2, 0},        {&ParameterSet1::analogMode, 8, 0},
        {&ParameterSet1::setting2, 5, 1},         {&ParameterSet1::evalMode, 4, 0},
        {&ParameterSet1::tolerance, 0, 1},        {&ParameterSet1::tolerance, 2000, 1024},
        {&ParameterSet1::setting9, 3, 0},         {&ParameterSet1::edgeLeft, 1025, 1},
        {&ParameterSet1::edgeLeft, 0, 1},         {&ParameterSet1::edgeRight, 0, 1024},
        {&ParameterSet1::edgeRight, 5000, 1024},  {&ParameterSet1::hardwareSelect, 4, 3},
        {&ParameterSet1::setting8, 1025, 1024},   {&ParameterSet1::thresholdSource, 2, 1},
        {&ParameterSet1::setpoint, 65535, 65535}, {&ParameterSet1::videoGain, 9, 9},
    };
    // The edge rows expect 1024 as the upper end, and another test in this file leaves 2048 and
    // 8192 in these globals.
    ccdvirtpixel = ccdsubpixel = 1024;
    for (const LimitCase& c : cases) {
        // The whole set is rewritten for each row, so a replacement made in one round cannot
        // affect the next.
        parameter.set1 = ParameterSet1{500, 512, 1, 1, 1, 1024, 512, 100, 0, 0, 0, 0, 0, 1, 0};
        parameter.set1.*c.field = c.in;
        ApplyRecordLimits();
        EXPECT_EQ(parameter.set1.*c.field, c.out) << "input " << c.in;
    }
}

TEST(RecordLimits, CalibrationValuesOutsideTheirRangeGetTheNeutralValues) {
    // Both values lie beyond their ranges, and 60001 is just one above the highest accepted
    // offset. The replacements mean factor 1 and shift 0, because the slope is counted in 1024ths
    // and the offset from 30000.
    parameter.set2.calSlope = 70000;
    parameter.set2.calOffset = 60001;
    ApplyRecordLimits();
    EXPECT_EQ(parameter.set2.calSlope, 1024u);
    EXPECT_EQ(parameter.set2.calOffset, 30000u);
    parameter.set2.calSlope = 65534;
    parameter.set2.calOffset = 60000;
    ApplyRecordLimits();
    EXPECT_EQ(parameter.set2.calSlope, 65534u);
    EXPECT_EQ(parameter.set2.calOffset, 60000u);
}

TEST(CoefficientForms, PanelValuesAreTruncatedAndWrapModulo32Bits) {
    EXPECT_EQ(ToSensorForm(1536.9), 1536u);
    // The product is 1023.8976, so rounding would give 1024 where truncation gives 1023.
    EXPECT_EQ(ToSensorForm(0.9999 * 1024), 1023u);
    // This is 2^32 - 1024. C++ leaves a direct conversion of a negative double to an unsigned type
    // undefined, so the function has to reach this value by another way.
    EXPECT_EQ(ToSensorForm(-1024.0), 4294966272u);
    EXPECT_EQ(ToSensorForm(-150.0 + 30000), 29850u);
    ccdtype = 104;
    EXPECT_EQ(CalSlopeScale(), 512u);
    ccdtype = 1;
    EXPECT_EQ(CalSlopeScale(), 1024u);
}

TEST(StaticThreshold, IsAdcFullScaleTimesThresholdOverHundred) {
    ADCMAX = 1024;
    FillStaticThreshold(50);
    EXPECT_EQ(thdArray[0], 512);
    EXPECT_EQ(thdArray[255], 512);
    ADCMAX = 256;
    // 256 * 950 / 100 = 2432: the result is not limited to the full scale of 256.
    FillStaticThreshold(950);
    EXPECT_EQ(thdArray[100], 2432);
    // Puts the global back to 1024, so that the smaller scale does not carry over into tests that
    // run later in the process.
    ADCMAX = 1024;
}

TEST(MeasuredPosition, FollowsTheEvaluationMode) {
    EXPECT_EQ(MeasuredPosition(0, 100, 300), 100);
    EXPECT_EQ(MeasuredPosition(1, 100, 300), 300);
    // Mode 2 is the middle between the edges: 401 / 2 = 200.5, with the half dropped. The
    // difference of the edges would be 201.
    EXPECT_EQ(MeasuredPosition(2, 100, 301), 200);
    EXPECT_EQ(MeasuredPosition(3, 100, 300), 200);
    // An edge of 0 gives the fixed result 1 in modes 2 and 3, not a calculated one; the middle of
    // 0 and 300 would have been 150.
    EXPECT_EQ(MeasuredPosition(2, 0, 300), 1);
    EXPECT_EQ(MeasuredPosition(3, 100, 0), 1);
}
