#include "com232/profile.h"

// The profile table, without the panels it adapts (korvant-ctl and the sensor object use it).
namespace {
constexpr ProfileRow row(Captions c, Window w, std::uint16_t end, YRange y, AdcScale a,
                         bool dim = false, bool strip = false) {
    return ProfileRow{c, w, end, y, a, dim, strip};
}
using C = Captions;
using W = Window;
using Y = YRange;
using A = AdcScale;

// The table, row by row.
constexpr ProfileRow kType1Old = row(C::Gain, W::Standard, 1024, Y::Full, A::FromAdcMax, true);
constexpr ProfileRow kType1New =
    row(C::Gain, W::Standard, 2048, Y::Reduced256WithNewFirmware, A::FromAdcMax, true);
constexpr ProfileRow kType2Res750 = row(C::Gain, W::Unchanged, 0, Y::Full, A::Unchanged);
constexpr ProfileRow kType2Res350or250 =
    row(C::Gain, W::Standard, 1024, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType2Other = row(C::Unchanged, W::Unchanged, 0, Y::Full, A::Unchanged);
constexpr ProfileRow kType3 = row(C::Gain, W::Standard, 1024, Y::Full, A::Unchanged, false, true);
constexpr ProfileRow kType4 =
    row(C::Unchanged, W::Standard, 512, Y::Full, A::Unchanged, false, true);
constexpr ProfileRow kType101 = row(C::Conversion, W::Standard, 256, Y::Full, A::Unchanged);
constexpr ProfileRow kType102 =
    row(C::CnvWhen220, W::Standard, 768, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType103 =
    row(C::Conversion, W::FromCcdPixE, 0, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType104 =
    row(C::Conversion, W::Standard, 1536, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kOtherType = row(C::Conversion, W::Standard, 1024, Y::Full, A::Unchanged);

} // namespace

SwitchCaptions CaptionsOf(Captions captions, std::uint16_t firmware) {
    switch (captions) {
    case Captions::Gain:
        return {"HI-CCD-GAIN", "LO-CCD-GAIN"};
    case Captions::Conversion:
        return {"ADC-CONVERSION", "DIG-COMPARATION"};
    case Captions::CnvWhen220:
        if (firmware == NEW_FIRMWARE) return {"ADC-CNV", "DIG-COMPARATION"};
        return {nullptr, nullptr};
    case Captions::Unchanged:
        break;
    }
    return {nullptr, nullptr};
}

ProfileRow SelectProfileRow(std::uint16_t ccdType, std::uint16_t resolution,
                            std::uint16_t firmware) {
    const bool newFirmware = firmware >= NEW_FIRMWARE;
    switch (ccdType) {
    case 1:
        return newFirmware ? kType1New : kType1Old;
    case 2:
        if (resolution == 750) return kType2Res750;
        if (resolution == 350 || resolution == 250) return kType2Res350or250;
        return kType2Other;
    case 3:
        return kType3;
    case 4:
        return kType4;
    case 101:
        return kType101;
    case 102:
        return kType102;
    case 103:
        return kType103;
    case 104:
        return kType104;
    default:
        return kOtherType;
    }
}
