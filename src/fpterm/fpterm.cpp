// The library's exports: each prepares its request data (numbers in wire
// order), sends one frame, checks and decodes the reply, and waits for the
// terminal to be idle where the command starts work on it.
#include "fpterm/fpterm.h"

#include <array>
#include <cstring>
#include <vector>

#include "fpterm/TerminalLink.h"
#include "fpterm/TerminalReplies.h"

namespace {

using fpterm::TerminalLink;
using fpterm::TerminalReplies;

// One link serves the whole library, so the port, network id, speed or call set up by one export
// holds for the exports called after it.
TerminalLink& Link() {
    return TerminalLink::Instance();
}

// Nothing crosses the boundary as an exception.
template <class F>
int Guard(int failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

// A reply that failed its check may be only the head of what the terminal
// sends: the line goes idle before the next request.
int Refused(int result) {
    // Takes the result to return so that a failed check can end in one return statement. On a line
    // that does not fall quiet the drain adds about five seconds to the call.
    Link().DrainUntilIdle();
    return result;
}

// 5 becomes 00 00 00 05 and -1 becomes FF FF FF FF. Used directly as an argument, the returned
// array lives until the call it is passed to has ended, which the span needs.
std::array<uint8_t, 4> Wire(int32_t value) {
    std::array<uint8_t, 4> bytes{};
    TerminalReplies::PutWire32(bytes.data(), static_cast<uint32_t>(value));
    return bytes;
}

std::array<uint8_t, 8> Wire(int32_t first, int32_t second) {
    std::array<uint8_t, 8> bytes{};
    TerminalReplies::PutWire32(bytes.data(), static_cast<uint32_t>(first));
    TerminalReplies::PutWire32(bytes.data() + 4, static_cast<uint32_t>(second));
    return bytes;
}

std::array<uint8_t, 1> Byte(int value) {
    return {static_cast<uint8_t>(value)};
}

// A command that starts work on the terminal: "wait t" of the table.
int Command(const char* command, std::span<const uint8_t> data, int waitMs, int timeoutMs = 500) {
    // A 0 can mean that the frame was not sent or that the terminal was still busy after `waitMs`,
    // so the command may have been carried out all the same.
    return Guard(0, [&] {
        if (!Link().SendCommand(command, data, nullptr, 0, timeoutMs)) return 0;
        return Link().WaitNotBusy(waitMs) ? 1 : 0;
    });
}

// A command answered by nothing: "ok".
int Plain(const char* command, std::span<const uint8_t> data) {
    // Without a reply to read, 1 says that the frame went out, not that the terminal acted on it.
    return Guard(0, [&] { return Link().SendCommand(command, data, nullptr, 0, 500) ? 1 : 0; });
}

// The 32-bit number at byte 12 of an 18-byte reply, or `failure`; with
// `checked` the reply sum must pass too.
int Number(const char* command, std::span<const uint8_t> data, int timeoutMs, int failure, bool checked = false) {
    // The 18 bytes are a 12-byte head, the number, its sum and the inverse. A number equal to
    // `failure` looks like a failure to the caller: serial number 0 and a silent terminal both
    // give 0 in get_serial_num.
    return Guard(failure, [&] {
        uint8_t reply[18];
        if (!Link().SendCommand(command, data, reply, sizeof reply, timeoutMs)) return failure;
        if (checked && !TerminalReplies::ValueSumOk(reply, sizeof reply)) return Refused(failure);
        return static_cast<int>(TerminalReplies::Wire32(reply + 12));
    });
}

// Counts outside 0 to 4000 become 0, while -1 is kept for a failed request: 4000 stays, 4001 and
// -2 give 0.
int TemplateCount(const char* command) {
    const int n = Number(command, {}, 500, -1);
    if (n == -1) return -1;
    return n >= 0 && n <= 4000 ? n : 0;
}

// A text reply: its field of `size` bytes from byte 12, then the sum and the
// inverse. The field's last byte is the terminator, so a terminal that fills
// its field still leaves the caller a terminated text.
int Text(const char* command, char* out, size_t size, int limit) {
    if (!out) return -1;
    return Guard(-1, [&] {
        // A 64-byte field makes a 78-byte reply. The sum covers all 64 bytes, though 63 are
        // copied. A failed request returns -1 and a bad sum 0, both with `out` untouched.
        std::vector<uint8_t> reply(size + 14);
        if (!Link().SendCommand(command, {}, reply.data(), reply.size(), 500)) return -1;
        if (!TerminalReplies::ValueSumOk(reply.data(), reply.size())) return Refused(0);
        TerminalReplies::CopyText(reply.data() + 12, size - 1, out, limit);
        out[size - 1] = '\0';
        return 1;
    });
}

// An upload reply: AA 55 00 FF, `dataLength` bytes, sum, inverse.
bool Upload(const char* command, std::span<const uint8_t> data, std::vector<uint8_t>& reply, size_t dataLength,
            int timeoutMs) {
    reply.assign(dataLength + 6, 0);
    if (!Link().SendCommand(command, data, reply.data(), reply.size(), timeoutMs)) return false;
    return TerminalReplies::UploadOk(reply.data(), dataLength) || Refused(false);
}

int UploadTemplate(const char* command, std::span<const uint8_t> data, TerminalTemplate* out) {
    if (!out) return 0;
    return Guard(0, [&] {
        std::vector<uint8_t> reply;
        if (!Upload(command, data, reply, sizeof(TerminalTemplate), 500)) return 0;
        // The copy brings the three leading numbers over in wire order. The lines after it read
        // them again from record bytes 0, 4 and 8, which lie behind the reply's four head bytes.
        std::memcpy(out, reply.data() + 4, sizeof(TerminalTemplate));
        out->id = static_cast<int32_t>(TerminalReplies::Wire32(reply.data() + 4));
        out->number1 = static_cast<int32_t>(TerminalReplies::Wire32(reply.data() + 8));
        out->number2 = static_cast<int32_t>(TerminalReplies::Wire32(reply.data() + 12));
        return 1;
    });
}

// Bulk downloads: the frame without data, a pause, then the payload.
int Bulk(const char* command, std::span<const uint8_t> payload, int pauseMs) {
    // A null pointer is refused before the frame goes out, because the command announces a block
    // that must follow. The 1 comes once the block is sent, without asking whether the terminal is
    // idle.
    if (!payload.data()) return 0;
    return Guard(0, [&] {
        if (!Link().SendCommand(command, {}, nullptr, 0, 500)) return 0;
        TerminalLink::Sleep(pauseMs);
        return Link().SendBulkBlock(payload) ? 1 : 0;
    });
}

int SetTimeOrDate(const char* command, const uint8_t* four, int noWait) {
    if (!four) return 0;
    return Guard(0, [&] {
        if (!Link().SendCommand(command, {four, 4}, nullptr, 0, 500)) return 0;
        if (noWait) return 1;
        return Link().WaitNotBusy(1000) ? 1 : 0;
    });
}

// Length + 1 bytes of a caller's text (the link refuses more than a frame holds).
int SendText(const char* command, const char* text, int length) {
    if (!text || length < 0) return 0;
    // text[length] is read and sent too, so the caller's buffer needs its terminator there: length
    // 5 sends 6 bytes. A negative length is refused above because the cast would make it huge.
    return Command(command, {reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length) + 1}, 2000);
}

bool QueueCountOk(int count) {
    return count >= 0 && count <= FPTERM_MAX_QUEUE;
}

int VerifyQueue(const char* command, VerifyQueueEntry* out, int start, int count) {
    if (!out || !QueueCountOk(count)) return 0;
    return Guard(0, [&] {
        // Eight head bytes, 16 an entry, the sum and its inverse: 3 entries make 58 bytes. A count
        // of 0 is allowed and asks for the 10 bytes around an empty list.
        std::vector<uint8_t> reply(static_cast<size_t>(count) * 16 + 10);
        if (!Link().SendCommand(command, Wire(start, count), reply.data(), reply.size(), 5000)) return 0;
        return TerminalReplies::DecodeVerifyQueue(reply.data(), static_cast<size_t>(count), out) ? 1 : Refused(0);
    });
}

// Reads the command queue up to 11 times for the entry of `command`: its outcome, else 0.
int AwaitQueueEntry(const char* command, int busyWaitMs) {
    // The result of the wait is not used: the queue is asked even when the terminal still reports
    // busy. The 11 reads have 10 pauses of 100 ms between them, which adds a second to their own
    // transfer time.
    Link().WaitNotBusy(busyWaitMs);
    for (int read = 0; read < 11; ++read) {
        CommandQueueEntry entry{};
        if (get_command_queue(1, &entry) && std::memcmp(entry.command, command, 4) == 0) return entry.outcome;
        if (read < 10) TerminalLink::Sleep(100);
    }
    return 0;
}

}  // namespace

extern "C" {

// --- link ---

int select_comm_port(int port) {
    return Guard(1, [&] { return Link().SelectCommPort(port); });
}

int select_network_id(int id) {
    return Link().SelectNetworkId(id);
}

int SetBaudRate(int speed) {
    return Guard(0, [&] { return Link().SetBaudRate(speed); });
}

int SetXonXoff(int on) {
    return Guard(0, [&] { return Link().SetXonXoff(on); });
}

int CloseComm(void) {
    return Guard(0, [&] { return Link().CloseComm(); });
}

int CloseComm2(void) {
    return Guard(0, [&] { return Link().CloseComm2(); });
}

int modem_connect(const char* init, const char* number) {
    if (!init || !number) return -1;
    return Guard(-2, [&] { return Link().ModemConnect(init, number); });
}

int modem_disconnect(void) {
    return Guard(0, [&] { return Link().ModemDisconnect(); });
}

// --- status and settings ---

int status(void) {
    return Guard(-1, [&] { return Link().Status(); });
}

int get_mode(void) {
    return Guard(-1, [&] {
        const int status = Link().StatusByte();
        // The shift drops bit 0, so 07 gives 3. The cast comes first and makes 80 to FF negative:
        // FE is -2 and gives -1, the same value as a failed request.
        return status < 0 ? -1 : static_cast<int8_t>(status) >> 1;
    });
}

int set_mode(int mode) {
    return Command("VMOD", Byte(mode), 1000);
}

int set_security_level(int level) {
    return Command("DSEC", Byte(level), 1000);
}

int get_security_level(void) {
    return Guard(-1, [&] {
        uint8_t reply[18];
        if (!Link().SendCommand("USEC", {}, reply, sizeof reply, 1000)) return -1;
        return static_cast<int>(static_cast<int8_t>(reply[16]));
    });
}

int set_comm_channel(int channel) {
    return Plain("COMM", Wire(channel));
}

int set_network_id(int id) {
    return Guard(0, [&] {
        if (!Link().SendCommand("SNET", Wire(id), nullptr, 0, 500)) return 0;
        // SNET has to go out under the old id and the status polls after it under the new one, or
        // the renumbered terminal would not answer them. A link that addresses any terminal (-1)
        // stays as it is.
        if (Link().NetworkId() != -1) Link().SelectNetworkId(id);
        return Link().WaitNotBusy(3000) ? 1 : 0;
    });
}

int set_external_device(int value) {
    return Command("SEXT", Wire(value), 3000);
}

int set_baud_rate(int speed) {
    if (!TerminalLink::IsLineSpeed(speed)) return 0;
    return Guard(0, [&] {
        // The order matters: BAUD leaves at the old speed, the terminal gets 500 ms to switch, and
        // then the port follows. The result of the polls afterwards is not used, so 1 means that
        // the frame was sent.
        if (!Link().SendCommand("BAUD", Wire(speed), nullptr, 0, 500)) return 0;
        TerminalLink::Sleep(500);
        Link().SetBaudRate(speed);
        TerminalLink::Sleep(1000);
        Link().WaitNotBusy(2000);
        return 1;
    });
}

int set_time(uint8_t* time4, int noWait) {
    return SetTimeOrDate("STIM", time4, noWait);
}

int set_date(uint8_t* date4, int noWait) {
    if (!date4) return 0;
    // The last two bytes are a 16-bit number, turned in the caller's own buffer: 2024, E8 07 on a
    // little-endian PC, becomes 07 E8. Before another call with the same buffer they have to be
    // filled in again.
    TerminalReplies::ToWireInPlace16(date4 + 2);
    return SetTimeOrDate("SDAT", date4, noWait);
}

int get_timedate(TerminalDateTime* out) {
    if (!out) return 0;
    return Guard(0, [&] {
        uint8_t reply[22];
        if (!Link().SendCommand("TIME", {}, reply, sizeof reply, 500)) return 0;
        // The 12 head bytes are followed by two groups of four. Byte 15 is passed over, and the
        // date group has the layout set_date sends: two bytes, then a 16-bit number.
        std::memcpy(out->time, reply + 12, 3);
        std::memcpy(out->date, reply + 16, 2);
        out->dateNumber = TerminalReplies::Wire16(reply + 18);
        return 1;
    });
}

// --- bulk downloads and uploads ---

int download_program(const uint8_t* data, int length) {
    if (length < 0) return 0;
    return Bulk("PROG", {data, static_cast<size_t>(length)}, 1000);
}

int download_image(const uint8_t* data, int length) {
    if (length < 0) return 0;
    return Bulk("DRAW", {data, static_cast<size_t>(length)}, 500);
}

int upload_image(TerminalImage* out) {
    if (!out) return 0;
    return Guard(0, [&] {
        // A data byte carries two samples, so half as many bytes as samples are asked for. Width
        // and height are filled in before the request and are set even when it fails.
        constexpr size_t kData = FPTERM_IMAGE_SAMPLES / 2;
        out->width = FPTERM_IMAGE_WIDTH;
        out->height = FPTERM_IMAGE_HEIGHT;
        std::vector<uint8_t> reply;
        if (!Upload("URAW", {}, reply, kData, 20000)) return 0;
        TerminalReplies::ExpandImageSamples(reply.data() + 4, kData, out->samples);
        return 1;
    });
}

// --- enrolment, verification, templates ---

int Interactive_enroll(int id, EnrolledTemplate* out) {
    if (!out) return 0;
    return Guard(0, [&] {
        std::vector<uint8_t> reply;
        if (!Upload("IENR", Wire(id), reply, sizeof(EnrolledTemplate), 300000)) return 0;
        const uint8_t* data = reply.data() + 4;
        std::memcpy(out, data, sizeof(EnrolledTemplate));
        out->number = static_cast<int32_t>(TerminalReplies::Wire32(data));
        out->number2112 = static_cast<int32_t>(TerminalReplies::Wire32(data + 2112));
        out->number2116 = static_cast<int32_t>(TerminalReplies::Wire32(data + 2116));
        return 1;
    });
}

int enroll(int id, TerminalTemplate* out, int upload, int noWait) {
    if (upload && !out) return 0;
    return Guard(0, [&] {
        if (!Link().SendCommand("ENRL", Wire(id), nullptr, 0, 500)) return 0;
        if (noWait) return 1;
        // Waits up to 20 seconds for the terminal to be idle, then looks for the ENRL entry. The
        // template is fetched when the outcome is not 0, and the outcome is returned whatever that
        // upload gives.
        const int outcome = AwaitQueueEntry("ENRL", 20000);
        if (outcome != 0 && upload) upload_template(id, out);
        return outcome;
    });
}

int verify(int id, TerminalTemplate* tmpl, int useTemplate, int noWait) {
    if (useTemplate && !tmpl) return 0;
    return Guard(0, [&] {
        int32_t candidate = id;
        // Without a template the request carries the id and -1, eight bytes; with one it carries
        // the template's own id in four, and the `id` argument is not used.
        std::array<uint8_t, 8> data = Wire(id, -1);
        size_t length = 8;
        if (useTemplate) {
            // Read before the download, which turns tmpl->id into wire order in place: id 5 would
            // read back as 0x05000000 on a little-endian PC.
            candidate = tmpl->id;
            download_template(tmpl);
            if (!Link().WaitNotBusy(10000)) return 0;
            TerminalReplies::PutWire32(data.data(), static_cast<uint32_t>(candidate));
            length = 4;
        } else if (!validate_id(id)) {
            return 0;
        }
        if (!Link().SendCommand("CAND", {data.data(), length}, nullptr, 0, 500)) return 0;
        if (noWait) return 1;
        return AwaitQueueEntry("CAND", 10000);
    });
}

int erase_template(int id) {
    return Command("ETEM", Wire(id), 4000);
}

int erase_specific_template(int id, int number) {
    return Command("ESPT", Wire(id, number), 8000, 1000);
}

int erase_all_templates(void) {
    return Command("ETMS", {}, 10000);
}

int erase_parameters(void) {
    return Command("EPMS", {}, 4000);
}

int upload_template(int id, TerminalTemplate* out) {
    return UploadTemplate("UTEM", Wire(id), out);
}

int upload_template_dup(int id, int number, TerminalTemplate* out) {
    return UploadTemplate("UTNM", Wire(id, number), out);
}

int download_template(TerminalTemplate* tmpl) {
    if (!tmpl) return 0;
    return Guard(0, [&] {
        // The three numbers are turned in the caller's record and stay in wire order afterwards,
        // so they have to be filled in again before the record is read or sent once more.
        TerminalReplies::ToWireInPlace32(&tmpl->id);
        TerminalReplies::ToWireInPlace32(&tmpl->number1);
        TerminalReplies::ToWireInPlace32(&tmpl->number2);
        // DTEM announces the record, 200 ms pass, and the record follows as a bulk block. Bulk is
        // not used because the result here also depends on the terminal going idle within 5000 ms.
        if (!Link().SendCommand("DTEM", {}, nullptr, 0, 500)) return 0;
        TerminalLink::Sleep(200);
        if (!Link().SendBulkBlock({reinterpret_cast<const uint8_t*>(tmpl), sizeof(TerminalTemplate)})) return 0;
        return Link().WaitNotBusy(5000) ? 1 : 0;
    });
}

int validate_id(int id) {
    const int n = Number("VTEM", Wire(id), 500, -1);
    return n >= 0 ? 1 : 0;
}

int get_num_templates(void) {
    return TemplateCount("NTEM");
}

int get_max_templates(void) {
    return TemplateCount("MTEM");
}

int get_template_list(uint32_t* words) {
    if (!words) return 0;
    return Guard(0, [&] {
        // The reply is read straight into the caller's buffer, which must hold the full
        // FPTERM_TEMPLATE_LIST_WORDS even for a short list.
        if (!Link().SendForWords("TLST", reinterpret_cast<uint8_t*>(words), FPTERM_TEMPLATE_LIST_WORDS, 500)) {
            return 0;
        }
        TerminalReplies::ConvertWordList(words, FPTERM_TEMPLATE_LIST_WORDS);
        return 1;
    });
}

int set_default_template(int number) {
    return Command("DFTM", Wire(number), 2000);
}

int get_default_template(void) {
    return Number("UPTM", {}, 500, -1, true);
}

// --- tables ---

int download_options(uint8_t* table) {
    if (!table) return 0;
    int32_t count;
    std::memcpy(&count, table, 4);
    if (count < 0 || count > FPTERM_MAX_OPTIONS) return 0;
    // From here the table's count is in wire order, so `count` is used instead. Passed in again
    // unchanged on a little-endian PC, a count of 17 would read as 0x11000000 and be refused.
    TerminalReplies::ToWireInPlace32(table);
    return Command("DPOT", {table, 4 + static_cast<size_t>(count) * 14}, 4000);
}

int download_department(uint8_t* table) {
    if (!table) return 0;
    int32_t count;
    std::memcpy(&count, table, 4);
    if (count < 0 || count > FPTERM_MAX_DEPARTMENTS) return 0;
    TerminalReplies::ToWireInPlace32(table);
    for (int i = 0; i < count; ++i) TerminalReplies::ToWireInPlace16(table + 4 + i * 12);
    return Command("DDPT", {table, 4 + static_cast<size_t>(count) * 12}, 4000);
}

// --- queues ---

int get_command_queue(int count, CommandQueueEntry* out) {
    if (!out || !QueueCountOk(count)) return 0;
    return Guard(0, [&] {
        std::vector<uint8_t> reply(static_cast<size_t>(count) * 12 + 8);
        if (!Link().SendCommand("DEFQ", Wire(count), reply.data(), reply.size(), 5000)) return 0;
        TerminalReplies::DecodeCommandQueue(reply.data(), static_cast<size_t>(count), out);
        return 1;
    });
}

int get_num_verify_queue(void) {
    return Number("NQUE", {}, 5000, -1);
}

int get_verify_queue(VerifyQueueEntry* out, int start, int count) {
    return VerifyQueue("DQUE", out, start, count);
}

int get_vq_from_readptr(VerifyQueueEntry* out, int start, int count) {
    return VerifyQueue("DVQR", out, start, count);
}

int erase_verify_queue(void) {
    return Command("EQUE", {}, 4000);
}

int get_vqueue_write(void) {
    return Number("WQUE", {}, 1000, 0);
}

int get_vqueue_read(void) {
    return Number("RQUE", {}, 1000, 0);
}

int set_vqueue_read(int number) {
    return Command("SQUE", Wire(number), 3000);
}

// --- texts, prompts, keys ---

int set_bypass(int value) {
    return Command("DPAS", Wire(value), 2000);
}

int get_bypass(void) {
    return Number("UPAS", {}, 500, -1, true);
}

int get_default_keys(char* out16) {
    return Text("UPKY", out16, FPTERM_DEFAULT_KEYS_SIZE, 0x20);
}

int get_default_text(char* out64) {
    // 0x21 clears blanks as well, so a C string ends at the first one: "AB CD" is read as "AB".
    return Text("UPTX", out64, FPTERM_DEFAULT_TEXT_SIZE, 0x21);
}

int unlock_text(void) {
    return Command("ULCK", {}, 2000);
}

int download_text(const char* text, int number) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    // 63 characters leave at least one zero in the 64-byte field behind the four-byte number, so
    // the text arrives terminated.
    if (length > 63) return 0;
    return Guard(0, [&] {
        std::array<uint8_t, 68> data{};
        TerminalReplies::PutWire32(data.data(), static_cast<uint32_t>(number));
        std::memcpy(data.data() + 4, text, length);
        // Number 0 is the one case that waits for an answer, up to 50 seconds, and returns its
        // byte 12 as a signed value. Other numbers end with the idle wait of Command.
        if (number != 0) return Command("DTXT", data, 2000);
        uint8_t reply[15];
        if (!Link().SendCommand("DTXT", data, reply, sizeof reply, 50000)) return 0;
        return static_cast<int>(static_cast<int8_t>(reply[12]));
    });
}

int set_default_text(const char* text, int length) {
    return SendText("DFTX", text, length);
}

int set_default_keys(const char* keys, int length) {
    return SendText("DFKY", keys, length);
}

int set_all_prompts(const FpPromptText* a, const FpPromptText* b) {
    if (!a || !b) return 0;
    return Guard(0, [&] {
        std::vector<uint8_t> payload(FPTERM_PROMPTS * 64);
        for (size_t i = 0; i < FPTERM_PROMPTS; ++i) {
            // Each prompt takes 64 bytes, a's 32 and then b's 32: prompt 1 has its halves at 64
            // and 96. Both arrays must hold FPTERM_PROMPTS texts.
            std::memcpy(payload.data() + i * 64, a[i], 32);
            std::memcpy(payload.data() + i * 64 + 32, b[i], 32);
        }
        return Bulk("DAPM", payload, 500);
    });
}

int set_prompt(PromptRecord* prompt) {
    if (!prompt) return 0;
    TerminalReplies::ToWireInPlace32(&prompt->number);
    return Command("DPMP", {reinterpret_cast<const uint8_t*>(prompt), sizeof(PromptRecord)}, 2000);
}

int get_prompt(PromptRecord* prompt) {
    if (!prompt) return 0;
    return Guard(0, [&] {
        TerminalReplies::ToWireInPlace32(&prompt->number);
        uint8_t reply[46];
        if (!Link().SendCommand("UPMP", {reinterpret_cast<const uint8_t*>(&prompt->number), 4}, reply, sizeof reply,
                                500)) {
            return 0;
        }
        std::memcpy(prompt->text, reply + 12, 32);
        // The request sent the number straight from this field in wire order; this turns it back
        // for the caller.
        prompt->number = static_cast<int32_t>(TerminalReplies::Wire32(reinterpret_cast<uint8_t*>(&prompt->number)));
        return 1;
    });
}

int get_modem_init_str(char* out64) {
    return Text("UMIS", out64, FPTERM_MODEM_INIT_SIZE, 0x21);
}

int set_modem_init_str(const char* text, int length) {
    return SendText("DMIS", text, length);
}

// --- devices ---

int fpt_relay(int value) {
    return Plain("RLAY", Byte(value));
}

int fpt_buzzer(void) {
    return Plain("BZZR", Byte(1));
}

int fpt_backlight(int value) {
    return Plain("BLIT", Byte(value));
}

int get_key(void) {
    return Guard(0, [&] {
        uint8_t reply[15];
        if (!Link().SendCommand("UKEY", {}, reply, sizeof reply, 10000)) return 0;
        // Values 80 to FF come back negative, and a byte of 0 looks the same as a failed request.
        return static_cast<int>(static_cast<int8_t>(reply[12]));
    });
}

int get_serial_num(void) {
    return Number("USER", {}, 1000, 0);
}

int set_serial_num(int number) {
    return Command("DSER", Wire(number), 3000);
}

int get_version(char* out9) {
    if (!out9) return 0;
    return Guard(0, [&] {
        uint8_t reply[22];
        if (!Link().SendCommand("VERS", {}, reply, sizeof reply, 1000)) return 0;
        TerminalReplies::CopyVersion(reply + 12, out9);
        return 1;
    });
}

}  // extern "C"
