// Descriptions of status codes: the driver's own table first, then the
// engine's codes, the instrument-driver and class codes, and the I/O layer's
// codes through viStatusDesc. A code nobody knows gets a text that says so.
#include "engine.h"

#include <cstdio>

namespace pelkor::ivi {

namespace {

// Turns a status code into a readable text by trying sources in a fixed order until one knows the
// code. The exported function checks its arguments, scans the caller's table, then the built-in
// table, and asks viStatusDesc only for codes that isVisaCode recognises. The first hit is copied
// to the caller's buffer and ends the search, so an earlier source overrides a later one. When no
// source has a text, the code itself is printed in hexadecimal and a warning is returned in place
// of success. The built-in table is constant, and nothing is remembered between calls.
struct StatusText {
    ViStatus status;
    const char *text;
};

// Searched from top to bottom with the first match winning, so a second row for the same code
// would never be reached. Rows need no sorting. Some conditions have two codes with one text: an
// unsupported reset is listed both as 0x3FFA0066 and as VI_WARN_NSUP_RESET. A row added here for a
// code of the I/O layer would take the place of the text from viStatusDesc, because this table is
// searched first.
constexpr StatusText kEngineTexts[] = {
    {VI_SUCCESS, "Success: the operation completed."},
    {IVI_ERROR_CANNOT_RECOVER, "Unrecoverable failure of the attribute engine; the installation may be damaged."},
    {IVI_ERROR_INSTRUMENT_STATUS, "The instrument reports an error. Query the instrument's error for details."},
    {IVI_ERROR_CANNOT_OPEN_FILE, "A file could not be opened."},
    {IVI_ERROR_READING_FILE, "A file could not be read."},
    {IVI_ERROR_WRITING_FILE, "A file could not be written."},
    {IVI_ERROR_INVALID_PATHNAME, "The path name is not valid."},
    {IVI_ERROR_INVALID_ATTRIBUTE, "The attribute id is not valid for this session."},
    {IVI_ERROR_IVI_ATTR_NOT_WRITABLE, "The attribute is read-only (or may not be written by the caller)."},
    {IVI_ERROR_IVI_ATTR_NOT_READABLE, "The attribute is write-only (or may not be read by the caller)."},
    {IVI_ERROR_INVALID_PARAMETER, "A parameter is not valid; the secondary error gives its position."},
    {IVI_ERROR_INVALID_VALUE, "The value is out of range or not valid for this attribute or parameter."},
    {IVI_ERROR_FUNCTION_NOT_SUPPORTED, "This function is not supported by the driver or the instrument."},
    {IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED, "This attribute is not supported by this instrument."},
    {IVI_ERROR_VALUE_NOT_SUPPORTED, "This value is not supported by this instrument or driver."},
    {VI_STATUS(0xBFFA0014), "The type is not valid."},
    {IVI_ERROR_TYPES_DO_NOT_MATCH, "The function used does not match the type of the attribute."},
    {VI_STATUS(0xBFFA001A), "The attribute has no range table."},
    {VI_STATUS(0xBFFA001B), "The range table is not valid."},
    {IVI_ERROR_NOT_INITIALIZED, "The session is not initialized or not usable."},
    {VI_STATUS(0xBFFA001F), "The session has no channel table."},
    {IVI_ERROR_UNKNOWN_CHANNEL_NAME, "The channel name is not known to this session."},
    {VI_STATUS(0xBFFA0023), "Too many files are open."},
    {VI_STATUS(0xBFFA0027), "The IVI configuration store was not found; the installation may be incomplete."},
    {VI_STATUS(0xBFFA003D), "The channel list is empty."},
    {VI_STATUS(0xBFFA003E), "The channel list names a channel twice."},
    {IVI_ERROR_CHANNEL_NAME_REQUIRED, "This attribute needs a channel name."},
    {IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED, "This attribute has no channels: a channel name is not allowed."},
    {IVI_ERROR_MISSING_OPTION_NAME, "The option string has a value without an option name."},
    {IVI_ERROR_MISSING_OPTION_VALUE, "The option string has an option name without a value."},
    {IVI_ERROR_BAD_OPTION_NAME, "The option string names an unknown option."},
    {IVI_ERROR_BAD_OPTION_VALUE, "The option string gives a value that is not valid for its option."},
    {VI_STATUS(0xBFFA0050), "Indexes start at 1."},
    {VI_STATUS(0xBFFA0051), "The index is too high."},
    {IVI_ERROR_OUT_OF_MEMORY, "Out of memory."},
    {VI_STATUS(0xBFFA0057), "Another operation is still in progress."},
    {IVI_ERROR_NULL_POINTER, "A null pointer was passed where an address is needed."},
    {IVI_ERROR_UNEXPECTED_RESPONSE, "The instrument's response could not be interpreted."},
    {VI_STATUS(0xBFFA005B), "The file was not found."},
    {VI_STATUS(0xBFFA005C), "The file does not have the expected format."},
    {VI_STATUS(0xBFFA005D), "The instrument cannot report its status."},
    {IVI_ERROR_ID_QUERY_FAILED, "The identification query failed: the instrument is not one the driver supports."},
    {IVI_ERROR_RESET_FAILED, "The instrument reset failed."},
    {IVI_ERROR_RESOURCE_UNKNOWN, "The resource name cannot be resolved."},
    {VI_STATUS(0xBFFA0061), "The driver is already initialized."},
    {IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE, "Simulation cannot be switched off in a session opened simulated."},
    {VI_STATUS(0xBFFA0063), "The channel selector has the wrong number of levels."},
    {VI_STATUS(0xBFFA0064), "The channel selector holds a range that is not valid."},
    {VI_STATUS(0xBFFA0065), "The channel selector holds an unknown name."},
    {VI_STATUS(0xBFFA0066), "The channel selector is badly formed."},
    {VI_STATUS(0xBFFA0067), "The physical channel name is not known."},
    {IVI_ERROR_ATTR_ALREADY_EXISTS, "An attribute with this id already exists in the session."},
    {IVI_ERROR_INVALID_RANGE_TABLE, "The range table is missing or not valid."},
    {IVI_ERROR_VALUE_NOT_IN_TABLE, "The value or string was not found in the table."},

    {VI_STATUS(0x3FFA0065), "Warning: the identification query is not supported."},
    {VI_STATUS(0x3FFA0066), "Warning: reset is not supported."},
    {VI_STATUS(0x3FFA0067), "Warning: self-test is not supported."},
    {VI_STATUS(0x3FFA0068), "Warning: the error query is not supported."},
    {VI_STATUS(0x3FFA0069), "Warning: the revision query is not supported."},

    {VI_WARN_NSUP_ID_QUERY, "Warning: the identification query is not supported."},
    {VI_WARN_NSUP_RESET, "Warning: reset is not supported."},
    {VI_WARN_NSUP_SELF_TEST, "Warning: self-test is not supported."},
    {VI_WARN_NSUP_ERROR_QUERY, "Warning: the error query is not supported."},
    {VI_WARN_NSUP_REV_QUERY, "Warning: the revision query is not supported."},
    {VI_ERROR_PARAMETER1, "Parameter 1 is not valid."},
    {VI_ERROR_PARAMETER2, "Parameter 2 is not valid."},
    {VI_ERROR_PARAMETER3, "Parameter 3 is not valid."},
    {VI_ERROR_PARAMETER4, "Parameter 4 is not valid."},
    {VI_ERROR_PARAMETER5, "Parameter 5 is not valid."},
    {VI_ERROR_PARAMETER6, "Parameter 6 is not valid."},
    {VI_ERROR_PARAMETER7, "Parameter 7 is not valid."},
    {VI_ERROR_PARAMETER8, "Parameter 8 is not valid."},
    {VI_ERROR_FAIL_ID_QUERY, "The instrument's identification does not match a model this driver supports."},
    {VI_ERROR_INV_RESPONSE, "The instrument's response is not valid."},

    {VI_STATUS(0xBFFA1001), "The trigger source is not set to software trigger."},
};

// Codes of the I/O layer: its warning and error families.
bool isVisaCode(ViStatus code) {
    // The upper 16 bits name the family and the lower 16 the single code. 0xBFFF0015 masks to
    // 0xBFFF0000 and matches, while 0xBFFA0014 masks to 0xBFFA0000 and does not. The cast comes
    // first because ViStatus is signed and error codes are negative, whereas the comparison is
    // made on unsigned values.
    const auto u = static_cast<std::uint32_t>(code) & 0xFFFF0000u;
    return u == 0x3FFF0000u || u == 0xBFFF0000u;
}

} // namespace

} // namespace pelkor::ivi

using namespace pelkor::ivi;

extern "C" {

// The message buffer must have room for IVI_MAX_MESSAGE_BUF_SIZE characters, since that is the
// limit given to each copy whatever the length of the text. The buffer is left untouched when the
// function returns for a null message or an unknown session.
PELKOR_IVI_API ViStatus Ivi_GetSpecificDriverStatusDesc(ViSession vi, ViStatus statusCode, ViChar message[],
                                                        const IviStringValueTableEntry additionalTable[]) {
    if (message == nullptr) {
        return IVI_ERROR_NULL_POINTER;
    }
    // VI_NULL is accepted, so a code can be described when there is no session, for example after
    // an open that failed. Any other handle must belong to a known session. The session serves for
    // this check alone and has no influence on the text.
    if (vi != VI_NULL && !findSession(vi)) {
        return kInvalidSession;
    }
    if (additionalTable != nullptr) {
        // The table carries no length: an entry with a null string ends it, and without that entry
        // the loop would run past the end. Being searched first, it can replace even the built-in
        // text of VI_SUCCESS.
        for (const IviStringValueTableEntry *e = additionalTable; e->string != nullptr; ++e) {
            if (e->value == statusCode) {
                copyFixed(e->string, message, IVI_MAX_MESSAGE_BUF_SIZE);
                return VI_SUCCESS;
            }
        }
    }
    for (const auto &t : kEngineTexts) {
        if (t.status == statusCode) {
            copyFixed(t.text, message, IVI_MAX_MESSAGE_BUF_SIZE);
            return VI_SUCCESS;
        }
    }
    if (isVisaCode(statusCode)) {
        // The description goes to a local buffer and is copied only on VI_SUCCESS, so whatever an
        // unsuccessful look-up leaves there does not reach the caller. Any other result, a warning
        // included, falls through to the text for unknown codes.
        ViChar desc[IVI_MAX_MESSAGE_BUF_SIZE] = {};
        ViStatus st = viStatusDesc(VI_NULL, statusCode, desc);
        if (st == VI_SUCCESS) {
            copyFixed(desc, message, IVI_MAX_MESSAGE_BUF_SIZE);
            return VI_SUCCESS;
        }
    }
    // Described, but as unknown: a warning, so callers that build a report
    // from several codes still get a text for each.
    std::snprintf(message, IVI_MAX_MESSAGE_BUF_SIZE, "Unknown status code 0x%08X.", static_cast<unsigned>(statusCode));
    // The message is filled in here as well, so a caller that treats warnings as success can print
    // it. The code 0x3FFA0099, for instance, is in no built-in row and gives "Unknown status code
    // 0x3FFA0099." unless the caller's table has it.
    return VI_WARN_UNKNOWN_STATUS;
}

} // extern "C"
