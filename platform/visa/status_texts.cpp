// Descriptions of every status code the I/O layer returns, and of the
// instrument-driver codes declared next to them, in plain words that tell
// the user what happened and, where possible, what to do about it.
#include "transport.h"
#include "visa.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a status code into a sentence for the user, from two sources: a fixed table, and a
// per-thread record of the last failed open. Code that fails to open calls noteOpenFailure, which
// keeps a specific text and hands the status back. viStatusDesc tries that record first, then the
// table, and as a last resort prints the number itself. The record answers for its status on that
// thread until another failure replaces it or forgetOpenFailure clears it.
struct StatusText {
    ViStatus status;
    // Points to a string literal, so it stays valid for the whole run and is never freed.
    const char *text;
};

// Searched from the top and the first match wins, so a code entered twice would show only its
// first text. Keep each text within 255 characters: viStatusDesc cuts off what does not fit with
// the terminating zero.
constexpr StatusText kTexts[] = {
    {VI_SUCCESS, "Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "Read completed: the termination character arrived."},
    {VI_SUCCESS_MAX_CNT, "Read completed: the requested number of bytes arrived before any end of message."},
    {VI_WARN_NULL_OBJECT, "Nothing was closed: the session given is VI_NULL."},
    {VI_WARN_UNKNOWN_STATUS, "The status code is not known to the I/O layer."},
    {VI_WARN_NSUP_BUF, "That buffer or buffer size is not supported; the request was ignored."},

    {VI_ERROR_SYSTEM_ERROR, "The operating system reported an unexpected failure."},
    {VI_ERROR_INV_OBJECT, "The session handle is not valid: it was never opened or has been closed."},
    {VI_ERROR_RSRC_LOCKED, "The resource is locked by another session."},
    {VI_ERROR_RSRC_NFOUND,
     "The resource does not exist or cannot be reached: no such serial device, host, port or instrument. "
     "Check the port number or device path (ls /dev/tty*), the port alias, or the address and that the "
     "instrument is switched on."},
    {VI_ERROR_INV_RSRC_NAME, "The resource name is not valid. Use GPIB[board]::address::INSTR, ASRL<n>::INSTR, "
                             "ASRL<device path>::INSTR or TCPIP[board]::host::port::SOCKET."},
    {VI_ERROR_INV_ACC_MODE, "The access mode is not valid."},
    {VI_ERROR_TMO, "Time-out: the operation did not complete within the session's time-out."},
    {VI_ERROR_CLOSING_FAILED, "The session could not be closed cleanly."},
    {VI_ERROR_NSUP_ATTR, "This attribute is not supported by this session."},
    {VI_ERROR_NSUP_ATTR_STATE, "This value of the attribute is not supported by this session."},
    {VI_ERROR_ATTR_READONLY, "This attribute is read-only."},
    {VI_ERROR_ABORT, "The transfer was aborted."},
    {VI_ERROR_INV_SETUP, "The operation cannot be done with the session's current settings."},
    {VI_ERROR_ALLOC, "Not enough memory or system resources for the operation."},
    {VI_ERROR_INV_MASK, "The buffer mask is not valid."},
    {VI_ERROR_IO,
     "Input/output error: the device or connection failed during the transfer (for example it was unplugged, "
     "or the network no longer reaches the other side)."},
    {VI_ERROR_INV_FMT, "The format string is not valid."},
    {VI_ERROR_NSUP_FMT, "The format string uses a conversion this I/O layer does not support."},
    {VI_ERROR_NLISTENERS, "GPIB: no device is listening at that address. Check the address and that the instrument "
                          "is switched on and connected."},
    {VI_ERROR_NCIC, "GPIB: the interface board is not the controller in charge."},
    {VI_ERROR_NSUP_OPER, "This operation is not supported by this session."},
    {VI_ERROR_ASRL_PARITY, "Serial parity error: check that both sides use the same parity and baud rate."},
    {VI_ERROR_ASRL_FRAMING, "Serial framing error: check that both sides use the same baud rate and data bits."},
    {VI_ERROR_ASRL_OVERRUN, "Serial overrun: received characters were lost."},
    {VI_ERROR_RSRC_BUSY,
     "The resource is busy: another program (or session) has the port open. Close the other program "
     "(terminal, modem manager, another instance) and try again."},
    {VI_ERROR_INV_PARAMETER, "A parameter value is not valid."},
    {VI_ERROR_INV_MODE, "The mode is not valid."},
    {VI_ERROR_LIBRARY_NFOUND,
     "A library the operation needs could not be loaded. GPIB needs linux-gpib installed (libgpib.so.0, with its "
     "kernel driver and gpib.conf); PELKOR_GPIB_LIBRARY may name another library file."},
    {VI_ERROR_INTF_NUM_NCONFIG,
     "That interface board number is not configured. For GPIB check in order: the board is in /etc/gpib.conf; "
     "the linux-gpib kernel module is loaded (/dev/gpib<board> exists); gpib_config was run; you may open "
     "/dev/gpib<board>."},
    {VI_ERROR_CONN_LOST, "The connection was lost: the other side closed or reset it or stopped answering "
                         "(or the network no longer reaches it)."},
    {VI_ERROR_NPERMISSION,
     "Permission denied: you may not open this device. On most systems serial ports belong to the group "
     "'dialout': add yourself with 'sudo usermod -aG dialout $USER', then log out and back in."},
    {VI_ERROR_FMT_MISMATCH,
     "The response did not match the expected format: its text differs from the literal text of the read "
     "format (for example a wrong or missing reply header)."},

    {VI_WARN_NSUP_ID_QUERY, "The identification query is not supported."},
    {VI_WARN_NSUP_RESET, "The reset operation is not supported."},
    {VI_WARN_NSUP_SELF_TEST, "The self-test operation is not supported."},
    {VI_WARN_NSUP_ERROR_QUERY, "The error query operation is not supported."},
    {VI_WARN_NSUP_REV_QUERY, "The revision query operation is not supported."},
    {VI_ERROR_PARAMETER1, "Parameter 1 is out of range or not valid."},
    {VI_ERROR_PARAMETER2, "Parameter 2 is out of range or not valid."},
    {VI_ERROR_PARAMETER3, "Parameter 3 is out of range or not valid."},
    {VI_ERROR_PARAMETER4, "Parameter 4 is out of range or not valid."},
    {VI_ERROR_PARAMETER5, "Parameter 5 is out of range or not valid."},
    {VI_ERROR_PARAMETER6, "Parameter 6 is out of range or not valid."},
    {VI_ERROR_PARAMETER7, "Parameter 7 is out of range or not valid."},
    {VI_ERROR_PARAMETER8, "Parameter 8 is out of range or not valid."},
    {VI_ERROR_FAIL_ID_QUERY, "The identification query failed: the instrument is not one this driver supports."},
    {VI_ERROR_INV_RESPONSE, "The instrument's response could not be interpreted."},
};

// Descriptions are used with 256-byte buffers everywhere.
constexpr std::size_t kDescSize = 256;

// Error information without a session belongs to the thread that opened.
struct OpenFailure {
    // VI_SUCCESS stands for "nothing recorded"; the sign test in viStatusDesc keeps it from ever
    // matching.
    ViStatus status = VI_SUCCESS;
    std::string text;
};
// One record per thread, so no lock is needed. A thread that asks about a failure met by another
// thread gets the general text from the table.
thread_local OpenFailure tOpenFailure;

} // namespace

namespace pelkor::visa {

// Returns the status unchanged, so a failing open can record and return in one statement. Only the
// latest failure is kept: when one open notes two in turn, the second is what the user reads.
ViStatus noteOpenFailure(ViStatus status, std::string text) {
    // Both fields are replaced together, so a text never stands beside the status of an earlier
    // failure.
    tOpenFailure = {status, std::move(text)};
    return status;
}

// The lookup compares status values only. While a connect time-out is on record, a later
// VI_ERROR_TMO on this thread, even from a read, is described with the connect text; clearing the
// record brings the table's text back.
void forgetOpenFailure() {
    tOpenFailure = {};
}

} // namespace pelkor::visa

// The session argument is ignored, which lets a caller ask after an open that gave it no session.
// The size of desc is not passed and cannot be checked: it must have room for kDescSize bytes.
extern "C" PELKOR_VISA_API ViStatus viStatusDesc(ViObject /*vi*/, ViStatus status, ViChar desc[]) {
    if (desc == nullptr) {
        return VI_ERROR_INV_PARAMETER;
    }
    // The sign test matters as much as the comparison. An empty record holds VI_SUCCESS, so
    // without the test a question about VI_SUCCESS would match it and return an empty text instead
    // of the table's sentence.
    if (status < 0 && status == tOpenFailure.status) {
        // The open that just failed knows more than its status: say exactly what went wrong.
        std::snprintf(desc, kDescSize, "%s", tOpenFailure.text.c_str());
        return VI_SUCCESS;
    }
    for (const auto &entry : kTexts) {
        if (entry.status == status) {
            std::snprintf(desc, kDescSize, "%s", entry.text);
            return VI_SUCCESS;
        }
    }
    // The cast gives %X the unsigned value it expects and shows a negative status as its 32 bits:
    // -1 becomes 0xFFFFFFFF, and 5 becomes 0x00000005.
    std::snprintf(desc, kDescSize, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
    // A warning and not an error, because desc has been filled and can be shown.
    return VI_WARN_UNKNOWN_STATUS;
}
