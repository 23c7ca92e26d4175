#ifndef FPTERM_H
#define FPTERM_H
/*
 * libfpterm.so: drives one fingerprint terminal on a serial port (COM1 to
 * COM4, mapped to devices by the [HARDWARE\DEVICEMAP\SERIALCOMM] key of the
 * registry file) or through a Hayes modem on that port.
 *
 * Every function blocks its caller for its request, its reply and its wait;
 * call them from one thread at a time. Nothing is thrown; every function
 * reports by its result: 1/0, a value or -1, as each says. A null pointer
 * gives the function's failure result and nothing is sent; the only pointers
 * that may be null are those a call does not use (enroll's template without
 * its upload flag, verify's without its template flag).
 *
 * Numbers in records are in the PC's byte order unless a function says that
 * it leaves them in wire order (most significant byte first): set_date,
 * download_template, download_options, download_department, set_prompt and a
 * failed get_prompt convert the caller's numbers in place, so a record sent
 * twice must be filled again.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8 bytes: time bytes 0-2, byte 3 unused, date bytes 4-5, 16-bit date number. */
typedef struct TerminalDateTime {
    uint8_t time[3];
    uint8_t unused;
    uint8_t date[2];
    uint16_t dateNumber;
} TerminalDateTime;

/* 2112 bytes. */
typedef struct TerminalTemplate {
    int32_t id;
    int32_t number1;
    int32_t number2;
    uint8_t data[2100];
} TerminalTemplate;

/* 2120 bytes. */
typedef struct EnrolledTemplate {
    int32_t number;
    uint8_t data[2108];
    int32_t number2112;
    int32_t number2116;
} EnrolledTemplate;

#define FPTERM_IMAGE_WIDTH 329
#define FPTERM_IMAGE_HEIGHT 242
#define FPTERM_IMAGE_SAMPLES (FPTERM_IMAGE_WIDTH * FPTERM_IMAGE_HEIGHT)

typedef struct TerminalImage {
    int32_t width;
    int32_t height;
    uint8_t samples[FPTERM_IMAGE_SAMPLES];
} TerminalImage;

/* 12 bytes: four letters (control bytes read as blanks) and two numbers, the
 * second being the outcome of that command. */
typedef struct CommandQueueEntry {
    char command[4];
    int32_t number;
    int32_t outcome;
} CommandQueueEntry;

/* 16 bytes; reserved11 is never written. */
typedef struct VerifyQueueEntry {
    int32_t number;
    uint8_t byte4;
    uint8_t byte5;
    int16_t number6;
    uint8_t byte8;
    uint8_t byte9;
    uint8_t byte10;
    uint8_t reserved11;
    uint8_t byte12;
    uint8_t byte13;
    int16_t number14;
} VerifyQueueEntry;

/* 36 bytes. */
typedef struct PromptRecord {
    int32_t number;
    char text[32];
} PromptRecord;

/* Entries of the prompt tables of set_all_prompts: 32 characters and a terminator. */
#define FPTERM_PROMPTS 223
typedef char FpPromptText[33];

/* Most entries one request can carry. */
#define FPTERM_MAX_OPTIONS 17     /* download_options: 32-bit count, then 14 bytes an entry */
#define FPTERM_MAX_DEPARTMENTS 20 /* download_department: 32-bit count, then 12 bytes an entry */
#define FPTERM_MAX_QUEUE 4096     /* entries one queue request may ask for */
/* get_template_list's array: the 4,000 templates a terminal holds and the end word. */
#define FPTERM_TEMPLATE_LIST_WORDS 4001

/* Text buffers the get_ functions fill, terminating zero included: a text
 * that fills the terminal's field is cut to size - 1 characters. */
#define FPTERM_DEFAULT_KEYS_SIZE 16 /* get_default_keys */
#define FPTERM_DEFAULT_TEXT_SIZE 64 /* get_default_text */
#define FPTERM_MODEM_INIT_SIZE 64   /* get_modem_init_str */
#define FPTERM_VERSION_SIZE 9       /* get_version */

/* --- link --- */
int select_comm_port(int port);    /* 1-4; always 1 */
int select_network_id(int id);     /* -1 addresses any terminal; returns the id */
int SetBaudRate(int speed);        /* 1 when the open port took it */
int SetXonXoff(int on);            /* 1 when the open port took it */
int CloseComm(void);
int CloseComm2(void);
int modem_connect(const char* init, const char* number); /* 1, -1 bad text or write, -2 no connection */
int modem_disconnect(void);

/* --- status and settings --- */
int status(void);
int get_mode(void);
int set_mode(int mode);
int set_security_level(int level);
int get_security_level(void);
int set_comm_channel(int channel); /* 1 done, 0 failed */
int set_network_id(int id);
int set_external_device(int value);
int set_baud_rate(int speed);
int set_time(uint8_t* time4, int noWait);
int set_date(uint8_t* date4, int noWait);
int get_timedate(TerminalDateTime* out);

/* --- bulk downloads and uploads --- */
int download_program(const uint8_t* data, int length);
int download_image(const uint8_t* data, int length);
int upload_image(TerminalImage* out);

/* --- enrolment, verification, templates --- */
int Interactive_enroll(int id, EnrolledTemplate* out);
int enroll(int id, TerminalTemplate* out, int upload, int noWait);
int verify(int id, TerminalTemplate* tmpl, int useTemplate, int noWait);
int erase_template(int id);
int erase_specific_template(int id, int number);
int erase_all_templates(void);
int erase_parameters(void);
int upload_template(int id, TerminalTemplate* out);
int upload_template_dup(int id, int number, TerminalTemplate* out);
int download_template(TerminalTemplate* tmpl);
int validate_id(int id);
int get_num_templates(void);
int get_max_templates(void);
/* words must hold FPTERM_TEMPLATE_LIST_WORDS; ends with the word FFFFFFFF. */
int get_template_list(uint32_t* words);
int set_default_template(int number);
int get_default_template(void);

/* --- tables --- */
int download_options(uint8_t* table);
int download_department(uint8_t* table);

/* --- queues: count 0 to FPTERM_MAX_QUEUE, out holds count entries --- */
int get_command_queue(int count, CommandQueueEntry* out);
int get_num_verify_queue(void);
int get_verify_queue(VerifyQueueEntry* out, int start, int count);
int get_vq_from_readptr(VerifyQueueEntry* out, int start, int count);
int erase_verify_queue(void);
int get_vqueue_write(void);
int get_vqueue_read(void);
int set_vqueue_read(int number);

/* --- texts, prompts, keys --- */
int set_bypass(int value);
int get_bypass(void);
/* The three text getters: 1, 0 on a bad reply sum (buffer untouched), -1. */
int get_default_keys(char* out16); /* FPTERM_DEFAULT_KEYS_SIZE bytes */
int get_default_text(char* out64); /* FPTERM_DEFAULT_TEXT_SIZE bytes */
int unlock_text(void);
int download_text(const char* text, int number); /* text of at most 63 characters */
int set_default_text(const char* text, int length);
int set_default_keys(const char* keys, int length);
int set_all_prompts(const FpPromptText* a, const FpPromptText* b); /* FPTERM_PROMPTS entries each */
int set_prompt(PromptRecord* prompt);
int get_prompt(PromptRecord* prompt);
int get_modem_init_str(char* out64); /* FPTERM_MODEM_INIT_SIZE bytes */
int set_modem_init_str(const char* text, int length);

/* --- devices --- */
int fpt_relay(int value);
int fpt_buzzer(void);
int fpt_backlight(int value);
int get_key(void);
int get_serial_num(void);
int set_serial_num(int number);
int get_version(char* out9); /* FPTERM_VERSION_SIZE bytes */

#ifdef __cplusplus
}
#endif

#endif
