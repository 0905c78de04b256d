// The settings file's text: what Qt's INI format wrote before reads to the same values, what
// is written reads back, and a file with any line that is not settings is refused whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/settings_text.h"

namespace {

using platform::FormatSettingsText;
using platform::ParseSettingsText;
using platform::SettingsValues;

// Parses text that must be accepted; on failure the message carries both the parser's error and
// the text. EXPECT_TRUE is used because an ASSERT cannot stand in a function that returns a value.
SettingsValues parsed(const std::string& text) {
    SettingsValues v;
    std::string error;
    EXPECT_TRUE(ParseSettingsText(text, &v, &error)) << error << "\n" << text;
    return v;
}

TEST(SettingsText, FilesWrittenByQtsIniFormatReadToTheirValues) {
    // Covers the forms of the format one by one: percent codes in names (%E9 becomes U+00E9), a
    // doubled @ for a leading one, backslash escapes, and quotes around values with commas,
    // semicolons or outer spaces.
    const std::string qtWritten = "[General]\nplain=abc\n\n"
                                  "[Key%20With%20Space]\nName%20%E9=v\n\n"
                                  "[dialogs]\nKORVANT-Parameter-File=\"/home/u/my folder, x\"\n\n"
                                  "[t]\nat=@@at\nback=a\\\\b\nctl=\\x1x\nempty=\n"
                                  "lead=\"  spaces  \"\nnl=a\\nb\\tc\nquote=say \\\"hi\\\"\n"
                                  "semi=\"a;b#c=d\"\numl=M\xc3\xbcller \xe2\x82\xac\n\n"
                                  "[window]\ngeometry=\"10,20,30,40\"\n";
    // Keys are the section and the name joined by a slash; those under [General] have no section
    // part.
    const SettingsValues want = {{"plain", "abc"},
                                 {"Key With Space/Name \xc3\xa9", "v"},
                                 {"dialogs/KORVANT-Parameter-File", "/home/u/my folder, x"},
                                 {"t/at", "@at"},
                                 {"t/back", "a\\b"},
                                 {"t/ctl", "\x01x"},
                                 {"t/empty", ""},
                                 {"t/lead", "  spaces  "},
                                 {"t/nl", "a\nb\tc"},
                                 {"t/quote", "say \"hi\""},
                                 {"t/semi", "a;b#c=d"},
                                 {"t/uml", "M\xc3\xbcller \xe2\x82\xac"},
                                 {"window/geometry", "10,20,30,40"}};
    EXPECT_EQ(parsed(qtWritten), want);
    // Written as Qt wrote it, so a file goes back and forth between the versions unchanged.
    EXPECT_EQ(FormatSettingsText(want), qtWritten);
}

TEST(SettingsText, HandEditedFilesRead) {
    // Forms that the writer does not produce: spaces after commas, CRLF line ends, comments after
    // a semicolon, and a last line without a line break. [%General] is a real section of that
    // name, whereas [General] means no section.
    const struct {
        const char* text;
        SettingsValues want;
    } cases[] = {
        {"[window]\ngeometry=10, 20, 30, 40\n", {{"window/geometry", "10,20,30,40"}}},
        {"; a comment\n\n[port]\r\n  device = /dev/ttyS0  \r\n", {{"port/device", "/dev/ttyS0"}}},
        {"[port]\ndevice=/dev/ttyS0 ; old one was ttyS1\n", {{"port/device", "/dev/ttyS0"}}},
        {"[%General]\nx=1\n[General]\ny=2", {{"General/x", "1"}, {"y", "2"}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(SettingsText, AnyLineThatIsNoSettingRefusesTheWholeFile) {
    // `why` needs to be only a part of the message. Lines count from 1, and a leading # starts no
    // comment, unlike a semicolon. The text with a zero byte is given its length of 10, since it
    // would otherwise end at that byte.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"[port]\ndevice=/dev/ttyS0\nstray line\n", "line 3: no key=value"},
        {"#!/bin/sh\nX=1\n", "line 1: no key=value"},
        {"{\"port\": {\"device\": \"/dev/ttyS0\"}}\n", "line 1: no key=value"},
        {"root:x:0:0:root:/root:/bin/bash\n", "line 1: no key=value"},
        {"# KORVANT-Scope measurement log\ntime,value\n", "line 1: no key=value"},
        {"[port\ndevice=x\n", "line 1: no section name"},
        {"[]\n", "line 1: no section name"},
        {"[a]\n=value\n", "line 2: no key before ="},
        {"[a]\nk=\"open\n", "line 2: a quote that is not closed"},
        {"[a]\nk=a\\qb\n", "line 2: an unknown escape \\q"},
        {"[a]\nk=v\xff\xfe\n", "it is no UTF-8 text"},
        {std::string("[a]\nk=v\0w\n", 10), "it is no UTF-8 text"},
    };
    for (const auto& c : cases) {
        // Starts with an entry in it, so the check for an empty result proves that a refusal
        // clears the values instead of leaving old or half-read ones.
        SettingsValues v = {{"left", "over"}};
        std::string error;
        EXPECT_FALSE(ParseSettingsText(c.text, &v, &error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
        EXPECT_TRUE(v.empty()) << c.text;
    }
}

TEST(SettingsText, EveryTextSetComesBack) {
    // Values that are easily damaged on the way out. After the byte 0x01 come the characters 1 and
    // a, which a reader could take for more digits of a hex escape: \x1 followed by 1a would read
    // as \x11a. The zero byte must survive too, although a raw one in the file is refused.
    // General/x must not lose its group and turn into a plain x.
    const SettingsValues set = {
        {"port/device", "/dev/serial/by-id/usb-KORVANT_0001-if00"},
        {"dialogs/last", "/home/anna/Messungen; alt, \"neu\"  "},
        {"dialogs/x", " @lead and tail \t"},
        {"data/newline", "a\nb\r\nc\x7f"},
        {"data/digits", std::string("\x01"
                                    "1a\0"
                                    "9",
                                    5)},
        {"a/b/c", "nested"},
        {"General/x", "group named General"},
        {"top", "no group"},
        {"\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x99\x82 key=;", "\xe2\x82\xac"},
    };
    EXPECT_EQ(parsed(FormatSettingsText(set)), set);
}

} // namespace
