// The wand engine's parsers of outside input: the command line, Intel HEX
// program records, packets received from a wand, daisy chain frames and
// downloader status records. The first byte picks one.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/ByteStreamLink.h"
#include "wand_engine/Channel.h"
#include "wand_engine/CommandLine.h"
#include "wand_engine/DaisyChainLink.h"
#include "wand_engine/DownloaderStatus.h"
#include "wand_engine/HexProgram.h"
#include "wand_engine/WandWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0:
            wand::CommandLine::Parse(input);
            // A refused option leaves its error line in the current folder.
            std::remove("download.tmp");
            break;
        case 1: {
            wand::HexProgram program(input, data[0] & 0x80 ? 0x1015 : 0x0F30);
            wand::HexProgram::Unit unit;
            while (program.Next(unit) == wand::HexProgram::kOk && unit.Type() != 1) {
            }
            break;
        }
        case 3: {
            qv::test::ByteStreamLink line(input);
            wand::DaisyChainLink::Frame frame;
            while (wand::DaisyChainLink::ReceiveFrame(line, 75, frame)) {
            }
            break;
        }
        case 4: {
            wand::DownloaderStatus status;
            status.Decode(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                          data[0] & 0x80 ? 9 : 17);
            status.DebugLine("US150: ");
            break;
        }
        default: {
            wand::Channel::Adopt(std::make_unique<qv::test::ByteStreamLink>(input));
            wand::WandWire::Packet packet;
            while (wand::WandWire::ReceivePacket(packet)) {
            }
            wand::Channel::Adopt(nullptr);
            break;
        }
    }
    return 0;
}
