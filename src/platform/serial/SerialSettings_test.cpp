/*
 * Checks Parse with a table of accepted texts against the expected values, and with a list of
 * malformed ones that must raise the invalid property value error.
 */
#include "platform/serial/SerialSettings.h"

#include <gtest/gtest.h>

#include "platform/serial/ISerialPort.h"

namespace serial {
namespace {

using Stop = SerialSettings::StopBits;

TEST(SerialSettingsTest, ReadsTheSettingsTexts) {
    struct Case {
        const char* text;
        SerialSettings expected;
    };
    // Between them the rows cover lower-case parity, blanks around fields, both ends of the data
    // bits range and the three stop bit values.
    const Case cases[] = {
        {"9600,N,8,1", {9600, 'N', 8, Stop::One}},
        {"57600,n,8,1", {57600, 'N', 8, Stop::One}},
        {"9600,O,7,2", {9600, 'O', 7, Stop::Two}},
        {"1200,o,7,1", {1200, 'O', 7, Stop::One}},
        {"56000,E,8,1.5", {56000, 'E', 8, Stop::OnePointFive}},
        {" 14400 , M , 5 , 1 ", {14400, 'M', 5, Stop::One}},
        {"300,S,6,1", {300, 'S', 6, Stop::One}},
    };
    for (const auto& c : cases) EXPECT_EQ(SerialSettings::Parse(c.text), c.expected) << c.text;
}

TEST(SerialSettingsTest, RefusesMalformedTextsWithInvalidPropertyValue) {
    for (const char* text :
         {"", "9600", "9600,N,8", "9600,N,8,1,0", "0,N,8,1", "-9600,N,8,1", "96x0,N,8,1", "9600,X,8,1",
          "9600,NN,8,1", "9600,N,9,1", "9600,N,4,1", "9600,N,8,3", "9600,N,8,"}) {
        try {
            SerialSettings::Parse(text);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), ISerialPort::kInvalidPropertyValue) << text;
        }
    }
}

}  // namespace
}  // namespace serial
